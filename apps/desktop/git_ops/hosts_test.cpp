// The hosts' requests and answers, without a network.
#include "hosts.hpp"

#include "host_answer.hpp"
#include "pull_link.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace zelk::desktop::git_ops {
namespace {

// The first two of these sources also choose the label that JsonForms expects in the output;
// GitLab's self-hosted source is used separately in PullRequestAnswers.
constexpr auto GH = ProtectionSource::GitHub;
constexpr auto GL = ProtectionSource::GitLabCloud;
constexpr auto BB = ProtectionSource::Bitbucket;

std::vector<std::pair<std::string, std::string>> header_list(const platform::HttpRequest& r) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& h : r.headers) out.emplace_back(h.name, h.value);
  return out;
}

TEST(Hosts, AnswerReaders) {
  EXPECT_TRUE(branch_protected_flag(R"({"name":"main","protected":true})").value());
  EXPECT_FALSE(branch_protected_flag(R"({"protected":false})").value());
  using namespace std::string_view_literals;
  for (auto bad : {""sv, "not json"sv, "[]"sv, R"({"name":"main"})"sv, R"({"protected":"yes"})"sv,
                   R"({"protected":false,"protected":true})"sv, "{\"protected\":false}\0{\"protected\":true}"sv}) {
    SCOPED_TRACE(bad);
    auto got = branch_protected_flag(bad);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind(), CommandErrorKind::Http);
  }
  EXPECT_EQ(branch_protected_flag(R"({"protected":false,"protected":true})").error().display(),
            "http: error decoding response body: duplicate field `protected`");

  struct RulesCase {
    std::string body;
    bool any;
    uint32_t reviewers;
  };
  const RulesCase rules[] = {
      {"[]", false, 0},
      {"not json", false, 0},
      {R"([{"type":"deletion"}])", true, 0},
      {R"([{"type":"pull_request","parameters":{"required_approving_review_count":1}},
          {"type":"pull_request","parameters":{"required_approving_review_count":3}}])", true, 3},
      {R"([{"type":"pull_request","parameters":{"required_approving_review_count":-2}}])", true, 0},
  };
  for (const auto& c : rules) {
    SCOPED_TRACE(c.body);
    auto got = github_rules(c.body);
    EXPECT_EQ(got.any, c.any);
    EXPECT_EQ(got.required_reviewers, c.reviewers);
  }
  EXPECT_EQ(github_protection_reviewers(R"({"required_pull_request_reviews":{"required_approving_review_count":2}})"), 2u);
  EXPECT_EQ(github_protection_reviewers(R"({"required_pull_request_reviews":null})"), 0u);
  EXPECT_EQ(github_protection_reviewers("<html>"), 0u);

  // An entry without a string pattern (a branching-model restriction) is skipped, not fatal.
  auto page = bitbucket_restriction_page(
      R"({"values":[{"pattern":"rel*"},{"kind":"push","branch_match_kind":"branching_model"},{"pattern":7},"x",
                    {"pattern":"main"}],"next":"https://bb/2.0/next"})");
  EXPECT_EQ(page.patterns, (std::vector<std::string>{"rel*", "main"}));
  EXPECT_EQ(page.next, "https://bb/2.0/next");
  EXPECT_TRUE(bitbucket_restriction_page("nope").patterns.empty());
  EXPECT_FALSE(bitbucket_restriction_page(R"({"values":[],"next":null})").next);
}

TEST(Hosts, BitbucketPatternRule) {
  struct Case {
    std::string pattern, branch;
    bool match;
  };
  const Case cases[] = {
      {"release/1.0", "release/1.0", true}, {"*", "release/1.0", true},       {"release/*", "release/1.0", true},
      {"*/1.0", "release/1.0", true},       {"rel*/1*0", "release/1.0", true}, {"release", "release/1.0", false},
      {"release/1.0*x", "release/1.0", false}, {"a*b", "abab", true},       {"", "x", false},
      {"", "", true},                       {"Main", "main", false},           {"*a*", "xa", true},
      {"r*e*", "release", true},            {"x*y", "xzy", true},              {"x*y", "axzy", false},
      {"*-hotfix", "v1-hotfix-hotfix", true}, {"**", "", true},                {"a*", "a", true},
      {"*.x", "a.b.x.y", false},            {"feature/*/done", "feature/a/b/done", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern + " vs " + c.branch);
    EXPECT_EQ(restriction_pattern_matches(c.pattern, c.branch), c.match);
  }
}

TEST(Hosts, RequestsAreExactlyAsSent) {
  hosts::Target t{"https://api.example", "acme", "tools", "tok", "git:github"};
  using hosts::GitHubLookup;
  auto gh = hosts::github_lookup_request(t, "release/1.0", GitHubLookup::Branch).value();
  EXPECT_EQ(gh.method, "GET");
  EXPECT_EQ(gh.url, "https://api.example/repos/acme/tools/branches/release%2F1.0");
  EXPECT_EQ(header_list(gh), (std::vector<std::pair<std::string, std::string>>{
                                 {"Authorization", "Bearer tok"},
                                 {"User-Agent", "zelk-desktop"},
                                 {"Accept", "application/vnd.github+json"},
                                 {"X-GitHub-Api-Version", "2022-11-28"}}));
  EXPECT_EQ(hosts::github_lookup_request(t, "release/1.0", GitHubLookup::Rules).value().url,
            "https://api.example/repos/acme/tools/rules/branches/release%2F1.0");
  EXPECT_EQ(hosts::github_lookup_request(t, "release/1.0", GitHubLookup::Protection).value().url,
            "https://api.example/repos/acme/tools/branches/release%2F1.0/protection");

  auto gl = hosts::gitlab_protection_request(t, "release/1.0 \xCE\xB2").value();
  EXPECT_EQ(gl.url, "https://api.example/api/v4/projects/acme%2Ftools/repository/branches/release%2F1.0%20%CE%B2");
  EXPECT_EQ(header_list(gl), (std::vector<std::pair<std::string, std::string>>{{"PRIVATE-TOKEN", "tok"}}));

  auto pr = hosts::github_pull_request(t, "work", "main", "T", "B").value();
  EXPECT_EQ(pr.url, "https://api.example/repos/acme/tools/pulls");
  EXPECT_EQ(pr.body.value(), R"({"base":"main","body":"B","head":"work","title":"T"})");
  EXPECT_EQ(header_list(pr).back(), (std::pair<std::string, std::string>{"Content-Type", "application/json"}));

  auto mr = hosts::gitlab_merge_request_request({"https://h", "g/sub", "r", "tok", "git:gitlab"}, "work", "main", "T", "B").value();
  EXPECT_EQ(mr.url, "https://h/api/v4/projects/g%2Fsub%2Fr/merge_requests");
  EXPECT_EQ(mr.body.value(), R"({"description":"B","source_branch":"work","target_branch":"main","title":"T"})");

  auto bb = hosts::bitbucket_pull_request({"https://bb/2.0", "ws", "repo", "u:p", "git:bitbucket"}, "work", "main", "", "").value();
  EXPECT_EQ(bb.url, "https://bb/2.0/repositories/ws/repo/pullrequests");
  EXPECT_EQ(bb.body.value(),
            R"({"description":"","destination":{"branch":{"name":"main"}},"source":{"branch":{"name":"work"}},"title":""})");
  EXPECT_EQ(header_list(bb), (std::vector<std::pair<std::string, std::string>>{
                                 {"Content-Type", "application/json"}, {"Authorization", "Basic dTpw"}}));
  const hosts::Target bbt{"https://bb/2.0", "ws", "repo", "tok", "git:bitbucket"};
  EXPECT_EQ(hosts::bitbucket_protection_request(bbt).value().url,
            "https://bb/2.0/repositories/ws/repo/branch-restrictions");
  // Further pages only from the same API base, so the token goes nowhere else.
  EXPECT_EQ(hosts::bitbucket_next_page_request(bbt, "https://bb/2.0/repositories/ws/repo/branch-restrictions?page=2")
                .value()
                .url,
            "https://bb/2.0/repositories/ws/repo/branch-restrictions?page=2");
  EXPECT_FALSE(hosts::bitbucket_next_page_request(bbt, "https://evil/2.0/x"));
  EXPECT_FALSE(hosts::bitbucket_next_page_request(bbt, "https://bb/2.0.evil/x"));

  // Names from the project row never steer the URL elsewhere.
  EXPECT_FALSE(hosts::github_lookup_request({"https://a", "..", "x", "t", ""}, "main", GitHubLookup::Branch));
  EXPECT_FALSE(hosts::github_lookup_request({"https://a", "o", "r", "t", ""}, "../../x", GitHubLookup::Branch));
  EXPECT_FALSE(hosts::gitlab_protection_request({"https://a", "", "r", "t", ""}, "main"));
  EXPECT_EQ(hosts::github_lookup_request({"https://a", "o", "r", "t", ""}, "f?x#y", GitHubLookup::Branch).value().url,
            "https://a/repos/o/r/branches/f%3Fx%23y");
}

TEST(Hosts, PullRequestAnswers) {
  const auto self_hosted = pull_request_site(GitProvider::gitlab_self_hosted("git.example.com:8443"));
  const auto cloud = pull_request_site(GitProvider::gitlab());
  EXPECT_EQ(github_pull_result(R"({"number":7,"html_url":"https://github.com/o/r/pull/7"})").value(),
            (PullRequestLink{7, "https://github.com/o/r/pull/7", GH}));
  EXPECT_EQ(gitlab_merge_request_result(R"({"iid":3,"web_url":"https://git.example.com:8443/g/r/-/merge_requests/3",
                                           "id":99})",
                                        ProtectionSource::GitLabSelfHosted, self_hosted)
                .value(),
            (PullRequestLink{3, "https://git.example.com:8443/g/r/-/merge_requests/3", ProtectionSource::GitLabSelfHosted}));
  EXPECT_EQ(bitbucket_pull_result(R"({"id":12})").value(), (PullRequestLink{12, "", BB}));
  EXPECT_EQ(bitbucket_pull_result(R"({"id":12,"links":{"html":null}})").value(), (PullRequestLink{12, "", BB}));
  EXPECT_EQ(bitbucket_pull_result(R"({"id":12,"links":{"html":{"href":"https://bitbucket.org/w/r/pull-requests/12"}}})")
                .value(),
            (PullRequestLink{12, "https://bitbucket.org/w/r/pull-requests/12", BB}));
  using namespace std::string_view_literals;
  for (auto bad : {github_pull_result(R"({"number":7})"), github_pull_result("<html>"),
                   github_pull_result(R"({"number":"7","html_url":"u"})"), bitbucket_pull_result(R"({"links":{}})"),
                   gitlab_merge_request_result(R"({"id":1,"web_url":"u"})", GL, cloud),
                   github_pull_result("{\"number\":7,\"html_url\":\"https://github.com/o/r/pull/7\"}\0garbage"sv),
                   github_pull_result(R"({"number":7,"number":8,"html_url":"https://github.com/o/r/pull/7"})"),
                   bitbucket_pull_result(R"({"id":12,"links":{"html":{"href":"https://bitbucket.org/a","href":"x"}}})"),
                   gitlab_merge_request_result(R"({"iid":3,"iid":4,"web_url":"https://gitlab.com/g/r"})", GL, cloud)}) {
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind(), CommandErrorKind::Http);
  }
}

TEST(Hosts, APullRequestLinkIsUsedOnlyOnItsHostsSite) {
  struct Case {
    std::string_view url;
    bool kept;
  };
  const Case github[] = {
      {"https://github.com/o/r/pull/42", true},
      {"HTTPS://GitHub.com/o/r/pull/42", true},
      {"https://github.com:443/o/r/pull/42", true},
      {"'ttps://github.com/o/r/pull/42", false},
      {"http://github.com/o/r/pull/42", false},
      {"javascript:alert(1)//github.com", false},
      {"https://github.com.evil.example/o/r/pull/42", false},
      {"https://evil.example\\@github.com/", false},
      {"https://github.com\\@evil.example/", false},
      {"https://github.com@evil.example/", false},
      {"https://evil.example@github.com/", false},
      {"https://github.com:8443/o/r/pull/42", false},
      {"https:github.com/o/r/pull/42", false},
      {"https://github.com/o/r/pull/42\n<b>", false},
      {"https://git%68ub.com/o/r/pull/42", true},
      {"https://api.github.com/repos/o/r/pulls/42", false},
      {"", false},
  };
  const auto site = pull_request_site(GitProvider::github());
  for (const auto& c : github) EXPECT_EQ(link_on_site(std::string(c.url), site).empty(), !c.kept) << c.url;
  EXPECT_TRUE(link_on_site("https://github.com/" + std::string(5000, 'a'), site).empty());

  // A self-hosted GitLab's links are on its configured scheme, host and port.
  const auto gl = pull_request_site(GitProvider::gitlab_self_hosted("git.example.com:8443"));
  EXPECT_FALSE(link_on_site("https://git.example.com:8443/g/r/-/merge_requests/1", gl).empty());
  EXPECT_TRUE(link_on_site("https://git.example.com/g/r/-/merge_requests/1", gl).empty());
  EXPECT_TRUE(link_on_site("http://git.example.com:8443/g/r/-/merge_requests/1", gl).empty());
  EXPECT_TRUE(link_on_site("https://gitlab.com/g/r/-/merge_requests/1", gl).empty());
  EXPECT_FALSE(link_on_site("https://gitlab.com/g/r/-/merge_requests/1", pull_request_site(GitProvider::gitlab())).empty());
  EXPECT_TRUE(
      link_on_site("https://bitbucket.org.evil/w/r/pull-requests/1", pull_request_site(GitProvider::bitbucket())).empty());
  // A host that is no address has no site.
  EXPECT_TRUE(link_on_site("https://a b/x", pull_request_site(GitProvider::gitlab_self_hosted("a b"))).empty());
}

TEST(Hosts, RefusalsCarryTheHostsOwnWords) {
  struct Case {
    std::string body, message;
  };
  const Case cases[] = {
      {R"({"message":"Validation Failed","errors":[{"resource":"PullRequest","code":"custom",
          "message":"A pull request already exists for acme:work."}]})",
       "Validation Failed; A pull request already exists for acme:work."},
      {R"({"message":["Another open merge request already exists for this source branch: !5"]})",
       "Another open merge request already exists for this source branch: !5"},
      {R"({"message":{"source_branch":["is invalid"]}})", "source_branch is invalid"},
      {R"({"error":"insufficient_scope"})", "insufficient_scope"},
      {R"({"type":"error","error":{"message":"There are no changes to be pulled","detail":"d"}})",
       "There are no changes to be pulled; d"},
      {"<html>busy</html>", ""},
      {R"({"message":"key sk-ant-api03-abcdefghijklmnopqrstuvwxyz0123456789 leaked"})",
       "key [REDACTED:anthropic] leaked"},
      // Read by the strict rule: a body with a repeated key or a NUL explains nothing.
      {R"({"message":"first","message":"second"})", ""},
      {std::string("{\"message\":\"m\"}\0{\"message\":\"n\"}", 29), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(hosts::host_message(c.body), c.message);
  }
  EXPECT_LE(hosts::host_message(R"({"message":")" + std::string(5000, 'x') + R"("})").size(), 504u);
  // Nesting is read a few levels deep only: a body of deeply nested lists is no crash.
  const auto nested = [](int depth) {
    return R"({"message":)" + std::string(depth, '[') + R"("deep")" + std::string(depth, ']') + "}";
  };
  EXPECT_EQ(hosts::host_message(nested(3)), "deep");
  EXPECT_EQ(hosts::host_message(nested(200'000)), "");

  auto with = [](long status, std::vector<std::pair<std::string, std::string>> headers) {
    platform::HttpResponse r;
    r.status = status;
    r.headers = std::move(headers);
    return r;
  };
  EXPECT_TRUE(hosts::is_rate_limited(with(429, {})));
  EXPECT_TRUE(hosts::is_rate_limited(with(403, {{"x-ratelimit-remaining", "0"}})));
  EXPECT_TRUE(hosts::is_rate_limited(with(403, {{"retry-after", "60"}})));
  EXPECT_FALSE(hosts::is_rate_limited(with(403, {{"x-ratelimit-remaining", "4999"}})));
  EXPECT_FALSE(hosts::is_rate_limited(with(404, {{"x-ratelimit-remaining", "0"}})));
  // When to retry, from the headers the host sent: a wait in seconds, or the epoch second
  // the limit resets; anything that cannot be shown as a date says "a while".
  const std::pair<std::vector<std::pair<std::string, std::string>>, const char*> waits[] = {
      {{{"x-ratelimit-remaining", "0"}, {"x-ratelimit-reset", "1798300800"}}, "2026-12-26T16:00:00.000Z"},
      {{{"retry-after", "30"}}, "30 s"},
      {{{"retry-after", "30"}, {"x-ratelimit-reset", "1798300800"}}, "30 s"},
      {{{"retry-after", "-5"}, {"x-ratelimit-reset", "1798300800"}}, "2026-12-26T16:00:00.000Z"},
      {{{"retry-after", "soon"}}, "a while"},
      {{{"x-ratelimit-reset", "99999999999999999"}}, "a while"},
      {{{"x-ratelimit-reset", "9223372036854775807"}}, "a while"},
      {{{"x-ratelimit-reset", "99999999999999999999"}}, "a while"},
      {{{"x-ratelimit-reset", "253402300799"}}, "9999-12-31T23:59:59.000Z"},
      {{{"x-ratelimit-reset", "253402300800"}}, "a while"},
      {{{"x-ratelimit-reset", "0"}}, "a while"},
      {{}, "a while"},
  };
  for (const auto& [headers, when] : waits) {
    SCOPED_TRACE(when);
    EXPECT_EQ(hosts::rate_limited_error("GitHub", with(403, headers)).display(),
              fmt::format("http: GitHub rate limit reached (403 Forbidden); retry after {}", when));
  }
  EXPECT_EQ(hosts::rate_limited_error("GitLab", with(429, {{"retry-after", "30"}})).display(),
            "http: GitLab rate limit reached (429 Too Many Requests); retry after 30 s");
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
