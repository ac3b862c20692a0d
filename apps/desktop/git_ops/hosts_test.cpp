// The hosts' requests and answers, without a network.
#include "hosts.hpp"

#include <gtest/gtest.h>

namespace zelk::desktop::git_ops {
namespace {

using Status = BranchProtectionStatus;
// The first two of these sources also choose the label that JsonForms expects in the output;
// GitLab's self-hosted source is used separately in PullRequestAnswers.
constexpr auto GH = ProtectionSource::GitHub;
constexpr auto GL = ProtectionSource::GitLabCloud;
constexpr auto BB = ProtectionSource::Bitbucket;

// Flattens the headers to name and value pairs in the order sent, so one comparison with a literal
// list also fails on a reordered, extra or missing header.
std::vector<std::pair<std::string, std::string>> header_list(const byok::HttpRequest& r) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& h : r.headers) out.emplace_back(h.name, h.value);
  return out;
}

// Feeds a status and a body straight to each host's mapper. The Status values are enabled,
// required reviewers, requires admin scope and source, in that order.
TEST(Hosts, ProtectionStatusMappingPerHost) {
  struct Case {
    std::string host;
    long status;
    std::string body;
    std::optional<Status> want;  // nullopt: Internal "unexpected … status {}"
  };
  const std::string two = R"({"required_pull_request_reviews":{"required_approving_review_count":2}})";
  // A GitHub 200 means protected even when the body is not JSON; the review count is then 0, as it
  // is for null, a missing count or -1. A 401 is an error for GitHub but a need for admin scope
  // for GitLab and Bitbucket, while 404 means unprotected for all three. A Bitbucket 200 depends
  // on its patterns: rel* covers release/1.0 and dev does not, and an entry without a pattern
  // gives unprotected even beside a matching one.
  const Case cases[] = {
      {"github", 200, two, Status{true, 2, false, GH}},
      {"github", 200, R"({"required_pull_request_reviews":null})", Status{true, 0, false, GH}},
      {"github", 200, R"({"required_pull_request_reviews":{}})", Status{true, 0, false, GH}},
      {"github", 200, "not json", Status{true, 0, false, GH}},
      {"github", 200, R"({"required_pull_request_reviews":{"required_approving_review_count":-1}})",
       Status{true, 0, false, GH}},
      {"github", 404, "", Status{false, 0, false, GH}},
      {"github", 403, "", Status{false, 0, true, GH}},
      {"github", 401, "", std::nullopt},
      {"github", 500, "", std::nullopt},
      {"gitlab", 200, "ignored", Status{true, 0, false, GL}},
      {"gitlab", 401, "", Status{false, 0, true, GL}},
      {"gitlab", 403, "", Status{false, 0, true, GL}},
      {"gitlab", 404, "", Status{false, 0, false, GL}},
      {"gitlab", 502, "", std::nullopt},
      {"bitbucket", 200, R"({"values":[{"pattern":"dev"},{"pattern":"rel*"}]})", Status{true, 0, false, BB}},
      {"bitbucket", 200, R"({"values":[]})", Status{false, 0, false, BB}},
      {"bitbucket", 200, R"({})", Status{false, 0, false, BB}},
      {"bitbucket", 200, R"({"values":[{"pattern":"rel*"},{"kind":"push"}]})", Status{false, 0, false, BB}},
      {"bitbucket", 401, "", Status{false, 0, true, BB}},
      {"bitbucket", 403, "", Status{false, 0, true, BB}},
      {"bitbucket", 404, "", Status{false, 0, false, BB}},
      {"bitbucket", 418, "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host + " " + std::to_string(c.status) + " " + c.body);
    // Bitbucket's mapper alone takes the branch, because its answer lists patterns that must be
    // matched against a name. A host string other than github or gitlab also lands there.
    auto got = c.host == "github"   ? github_protection_result(c.status, c.body)
               : c.host == "gitlab" ? gitlab_protection_result(c.status, GL)
                                    : bitbucket_protection_result(c.status, c.body, "release/1.0");
    // The ASSERT forms leave the test on the wrong kind of result, since reading the value of a
    // failed expected, or the error of a successful one, is undefined.
    if (c.want) {
      ASSERT_TRUE(got) << got.error().display();
      EXPECT_EQ(*got, *c.want);
    } else {
      ASSERT_FALSE(got);
      const std::string name = c.host == "github" ? "GitHub" : c.host == "gitlab" ? "GitLab" : "Bitbucket";
      // Compares with a fully built error, so the text matters too: github with 500 expects
      // "unexpected GitHub status 500".
      EXPECT_EQ(got.error(), CommandError::internal("unexpected " + name + " status " + std::to_string(c.status)));
    }
  }
}

// Patterns are case-sensitive and must cover the whole name, so "release" does not match
// "release/1.0". The table pins results that differ from ordinary globbing: "a*b" refuses "abab"
// and "*a*" refuses "xa", so a general glob routine cannot simply replace the matcher.
TEST(Hosts, BitbucketPatternRule) {
  struct Case {
    std::string pattern, branch;
    bool match;
  };
  const Case cases[] = {
      {"release/1.0", "release/1.0", true}, {"*", "release/1.0", true},     {"release/*", "release/1.0", true},
      {"*/1.0", "release/1.0", true},       {"rel*/1*0", "release/1.0", true}, {"release", "release/1.0", false},
      {"release/1.0*x", "release/1.0", false}, {"a*b", "abab", false},     {"", "x", false},
      {"", "", true},                       {"Main", "main", false},         {"*a*", "xa", false},
      {"r*e*", "release", false},           {"x*y", "xzy", true},            {"x*y", "axzy", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern + " vs " + c.branch);
    EXPECT_EQ(restriction_pattern_matches(c.pattern, c.branch), c.match);
  }
}

// Builds requests without sending them and compares exact strings, so a change in escaping, header
// order or JSON key order fails here.
TEST(Hosts, RequestsAreExactlyAsSent) {
  hosts::Target t{"https://api.example", "acme", "tools", "tok"};
  // GitHub keeps the slash of release/1.0 as a path separator.
  auto gh = hosts::github_protection_request(t, "release/1.0").value();
  EXPECT_EQ(gh.method, "GET");
  EXPECT_EQ(gh.url, "https://api.example/repos/acme/tools/branches/release/1.0/protection");
  EXPECT_EQ(header_list(gh), (std::vector<std::pair<std::string, std::string>>{
                                 {"Authorization", "Bearer tok"},
                                 {"User-Agent", "zelk-desktop"},
                                 {"Accept", "application/vnd.github+json"}}));

  // GitLab takes the project and the branch as one path segment each, so their slashes become %2F.
  // The space becomes %20 and the two UTF-8 bytes of the last letter are escaped one by one.
  auto gl = hosts::gitlab_protection_request(t, "release/1.0 \xCE\xB2").value();
  EXPECT_EQ(gl.url, "https://api.example/api/v4/projects/acme%2Ftools/protected_branches/release%2F1.0%20%CE%B2");
  EXPECT_EQ(header_list(gl), (std::vector<std::pair<std::string, std::string>>{{"PRIVATE-TOKEN", "tok"}}));

  auto pr = hosts::github_pull_request(t, "work", "main", "T", "B").value();
  EXPECT_EQ(pr.url, "https://api.example/repos/acme/tools/pulls");
  // The keys are expected in alphabetical order, which is how nlohmann::json dumps its default
  // object type.
  EXPECT_EQ(pr.body.value(), R"({"base":"main","body":"B","head":"work","title":"T"})");
  EXPECT_EQ(header_list(pr).back(), (std::pair<std::string, std::string>{"Content-Type", "application/json"}));

  // A nested group is part of the same segment: g/sub and r join to g%2Fsub%2Fr.
  auto mr = hosts::gitlab_merge_request_request({"https://h", "g/sub", "r", "tok"}, "work", "main", "T", "B").value();
  EXPECT_EQ(mr.url, "https://h/api/v4/projects/g%2Fsub%2Fr/merge_requests");
  EXPECT_EQ(mr.body.value(), R"({"description":"B","source_branch":"work","target_branch":"main","title":"T"})");

  auto bb = hosts::bitbucket_pull_request({"https://bb/2.0", "ws", "repo", "u:p"}, "work", "main", "", "").value();
  EXPECT_EQ(bb.url, "https://bb/2.0/repositories/ws/repo/pullrequests");
  EXPECT_EQ(bb.body.value(),
            R"({"description":"","destination":{"branch":{"name":"main"}},"source":{"branch":{"name":"work"}},"title":""})");
  // The token u:p holds a colon and is expected as Basic credentials, where dTpw is the base64
  // form of u:p.
  EXPECT_EQ(header_list(bb), (std::vector<std::pair<std::string, std::string>>{
                                 {"Content-Type", "application/json"}, {"Authorization", "Basic dTpw"}}));
  // The URL carries no branch: the restrictions are listed for the repository and matched by
  // pattern afterwards.
  EXPECT_EQ(hosts::bitbucket_protection_request({"https://bb/2.0", "ws", "repo", "tok"}).value().url,
            "https://bb/2.0/repositories/ws/repo/branch-restrictions");

  // Names from the project row never steer the URL elsewhere.
  EXPECT_FALSE(hosts::github_protection_request({"https://a", "..", "x", "t"}, "main"));
  // Since GitHub branch slashes stay separators, a `..` segment would climb out of the
  // repository's path, so the request is refused.
  EXPECT_FALSE(hosts::github_protection_request({"https://a", "o", "r", "t"}, "../../x"));
  // An empty owner is refused too, before a URL is made from it.
  EXPECT_FALSE(hosts::gitlab_protection_request({"https://a", "", "r", "t"}, "main"));
  // Left bare, ? would start a query and # a fragment, cutting off /protection; both are legal in
  // this test's branch and must be escaped.
  EXPECT_EQ(hosts::github_protection_request({"https://a", "o", "r", "t"}, "f?x#y").value().url,
            "https://a/repos/o/r/branches/f%3Fx%23y/protection");
}

TEST(Hosts, PullRequestAnswers) {
  EXPECT_EQ(github_pull_result(R"({"number":7,"html_url":"u"})").value(), (PullRequestLink{7, "u", GH}));
  // The number comes from iid, not from id: 3 is expected although id is 99. The source is the one
  // the caller passed.
  EXPECT_EQ(gitlab_merge_request_result(R"({"iid":3,"web_url":"u","id":99})", ProtectionSource::GitLabSelfHosted).value(),
            (PullRequestLink{3, "u", ProtectionSource::GitLabSelfHosted}));
  // Bitbucket's link is optional: with links missing or html null the result still succeeds with
  // an empty URL, while the id is required.
  EXPECT_EQ(bitbucket_pull_result(R"({"id":12})").value(), (PullRequestLink{12, "", BB}));
  EXPECT_EQ(bitbucket_pull_result(R"({"id":12,"links":{"html":null}})").value(), (PullRequestLink{12, "", BB}));
  EXPECT_EQ(bitbucket_pull_result(R"({"id":12,"links":{"html":{"href":"w"}}})").value(), (PullRequestLink{12, "w", BB}));
  // Each answer lacks a required member or has it in the wrong form: no html_url, no JSON at all,
  // a number sent as a string, no id, and an id where iid is needed.
  for (auto bad : {github_pull_result(R"({"number":7})"), github_pull_result("<html>"),
                   github_pull_result(R"({"number":"7","html_url":"u"})"), bitbucket_pull_result(R"({"links":{}})"),
                   gitlab_merge_request_result(R"({"id":1,"web_url":"u"})", GL)}) {
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind(), CommandErrorKind::Http);
  }
}

// Compares dumped text, so key names, key order and source labels are all fixed.
TEST(Hosts, JsonForms) {
  EXPECT_EQ(branch_protection_json({true, 2, false, GL}).dump(),
            R"({"enabled":true,"requiredReviewers":2,"requiresAdminScope":false,"source":"gitlab_cloud"})");
  // Here url precedes source, which is not alphabetical, so the object must keep insertion order.
  EXPECT_EQ(pull_request_json({7, "u", GH}).dump(), R"({"number":7,"url":"u","source":"github"})");
}

}  // namespace
}  // namespace zelk::desktop::git_ops
