// Branch protection and pull requests against loopback stand-ins of the hosts,
// with tokens in the real kernel keyring (a service name of the test's own).
#include <cstdlib>
#include <map>
#include <variant>

#include <gtest/gtest.h>

#include "branch_protection.hpp"
#include "byok/keychain.hpp"
#include "pull_request.hpp"
#include "test_host_stand_in.hpp"
#include "zelk/core/ulid.hpp"

namespace zelk::desktop::git_ops {
namespace {

namespace fs = std::filesystem;
using testing::HostStandIn;

using testing::Answer;

using Status = BranchProtectionStatus;
using Outcome = std::variant<Status, std::string>;  // a status, or the error's display text

// An ASSERT in here leaves this helper but not the calling test, so a loop over cases goes on to
// the next one after a failure.
void expect_outcome(const std::expected<Status, CommandError>& got, const Outcome& want) {
  if (const auto* s = std::get_if<Status>(&want)) {
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_EQ(*got, *s);
  } else {
    ASSERT_FALSE(got) << "expected an error";
    EXPECT_EQ(got.error().display(), std::get<std::string>(want));
  }
}

class HostCalls : public ::testing::Test {
 protected:
  HostStandIn github, gitlab, bitbucket;
  // Accounts written by token(), kept so that TearDown can delete them.
  std::vector<std::string> accounts;

  // A new keyring service name per test keeps tokens left by one test out of the next. Bitbucket's
  // endpoint includes the /2.0 prefix, which is why its expected targets start with it, while the
  // GitLab code adds /api/v4 itself.
  void SetUp() override {
    ::setenv("ZELK_TEST_KEYRING_SERVICE", ("zelk-test-" + core::Ulid::generate().to_string()).c_str(), 1);
    ::setenv("ZELK_TEST_ENDPOINT_GITHUB", github.base().c_str(), 1);
    ::setenv("ZELK_TEST_ENDPOINT_GITLAB", gitlab.base().c_str(), 1);
    ::setenv("ZELK_TEST_ENDPOINT_BITBUCKET", (bitbucket.base() + "/2.0").c_str(), 1);
  }
  void TearDown() override {
    // The result is dropped on purpose: an account that cannot be deleted does not fail the test.
    for (const auto& a : accounts) (void)byok::keychain_delete(a);
  }
  // The account is noted before the write, so TearDown also covers a write that failed. As in
  // expect_outcome, the ASSERT ends only this helper.
  void token(const std::string& account, const std::string& secret) {
    accounts.push_back(account);
    ASSERT_TRUE(byok::keychain_set(account, secret));
  }
  // std::nullopt as the provider stands for a project without a detected remote.
  static Project project(std::optional<GitProvider> p, std::string owner = "acme", std::string repo = "tools") {
    Project pr;
    pr.git_provider = std::move(p);
    pr.git_owner = std::move(owner);
    pr.git_repo = std::move(repo);
    return pr;
  }
};

// The two entry points differ when no token is stored: a protection look-up answers "unprotected"
// with the host as source, whereas creation fails with a validation error.
TEST_F(HostCalls, NoHostOrNoTokenMeansUnprotectedWithoutARequest) {
  EXPECT_EQ(fetch_branch_protection(project(std::nullopt), "main").value(), (BranchProtectionStatus{}));
  // The values in a status are, in order: enabled, required reviews, requires_admin_scope and
  // source.
  EXPECT_EQ(fetch_branch_protection(project(GitProvider::github()), "main").value(),
            (BranchProtectionStatus{false, 0, false, ProtectionSource::GitHub}));
  EXPECT_EQ(fetch_branch_protection(project(GitProvider::bitbucket()), "main").value().source,
            ProtectionSource::Bitbucket);
  // The results above could also come from a host's answer, so the empty request lists are what
  // prove that no call was made without a token.
  EXPECT_TRUE(github.requests().empty());
  EXPECT_TRUE(bitbucket.requests().empty());

  // Opening a request needs the token.
  auto pr = create_pull_request(project(GitProvider::github()), "work", "main", "T", "B");
  ASSERT_FALSE(pr);
  EXPECT_EQ(pr.error(), CommandError::validation("byok", "no key configured for git:github"));
  // Without a provider the error names git_provider and not byok, so a missing remote is not
  // mistaken for a missing key.
  auto none = create_pull_request(project(std::nullopt), "work", "main", "T", "B");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), CommandError::validation("git_provider", "project has no detected remote"));
  EXPECT_TRUE(github.requests().empty());
}

// One protection answer is put together from up to three look-ups: the branch with its flag, the
// rules that apply to it, and the classic rule. Each case routes the paths it needs and states the
// combined result.
TEST_F(HostCalls, GitHubProtectionAsTheHostAnswers) {
  token("git:github", "ghp_test");
  // The slash inside the branch name is encoded as %2F, so the name stays one path segment.
  const std::string b = "/repos/acme/tools/branches/release%2F1.0";
  const std::string rules = "/repos/acme/tools/rules/branches/release%2F1.0";
  const std::string classic = b + "/protection";
  const Answer protected_branch{200, R"({"name":"release/1.0","protected":true})"};
  const Answer open_branch{200, R"({"name":"release/1.0","protected":false})"};
  const Answer no_rules{200, "[]"};
  // Epoch seconds, as GitHub sends them; the rate-limit case expects the same moment as
  // 2026-12-26T16:00:00.000Z.
  const std::string limit_reset = "1798300800";

  struct Case {
    std::string name;
    std::map<std::string, Answer> answers;
    Outcome want;
  };
  // A 403 means different things by place. On the branch itself it sets requires_admin_scope, on
  // the rules it counts as having none, and with x-ratelimit-remaining at 0 it is a rate limit. A
  // 404 on the classic rule keeps the branch protected but leaves the review count at 0, and a
  // ruleset protects a branch even when its flag is false.
  const Case cases[] = {
      {"classic rule with reviews",
       {{b, protected_branch},
        {rules, no_rules},
        {classic, {200, R"({"required_pull_request_reviews":{"required_approving_review_count":2}})"}}},
       Status{true, 2, false, ProtectionSource::GitHub}},
      {"ruleset only",
       {{b, open_branch},
        {rules, {200, R"([{"type":"pull_request","ruleset_id":9,"parameters":{"required_approving_review_count":1}}])"}}},
       Status{true, 1, false, ProtectionSource::GitHub}},
      {"unprotected", {{b, open_branch}, {rules, no_rules}}, Status{false, 0, false, ProtectionSource::GitHub}},
      {"token without admin rights",
       {{b, protected_branch}, {rules, no_rules}, {classic, {404, R"({"message":"Not Found"})"}}},
       Status{true, 0, false, ProtectionSource::GitHub}},
      {"plan without protection",
       {{b, open_branch},
        {rules, {403, R"({"message":"Upgrade to GitHub Pro or make this repository public to enable this feature."})"}}},
       Status{false, 0, false, ProtectionSource::GitHub}},
      {"rejected token", {{b, {401, R"({"message":"Bad credentials"})"}}},
       "git host: GitHub rejected the token stored as git:github (401 Unauthorized): Bad credentials"},
      {"rate limit",
       {{b, {403, R"({"message":"API rate limit exceeded"})", {{"x-ratelimit-remaining", "0"}, {"x-ratelimit-reset", limit_reset}}}}},
       "http: GitHub rate limit reached (403 Forbidden); retry after 2026-12-26T16:00:00.000Z"},
      {"secondary rate limit on the rules", {{b, open_branch}, {rules, {429, "{}", {{"retry-after", "60"}}}}},
       "http: GitHub rate limit reached (429 Too Many Requests); retry after 60 s"},
      {"no such branch", {{b, {404, R"({"message":"Branch not found"})"}}}, Status{false, 0, false, ProtectionSource::GitHub}},
      {"repository hidden from the token", {{b, {403, R"({"message":"Resource not accessible"})"}}},
       Status{false, 0, true, ProtectionSource::GitHub}},
      {"server error", {{b, {500, "{}"}}}, "internal: unexpected GitHub status 500"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    github.route(c.answers);
    expect_outcome(fetch_branch_protection(project(GitProvider::github()), "release/1.0"), c.want);
  }
  // The list runs across all cases, so its first entry is the branch look-up of the first case.
  auto seen = github.requests();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, b);
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer ghp_test");
  EXPECT_EQ(seen[0].header("X-GitHub-Api-Version"), "2022-11-28");
}

// Each case pairs one answer with either a link or an error text, and the last checks look at the
// request that was sent.
TEST_F(HostCalls, GitHubPullRequest) {
  token("git:github", "ghp_test");
  struct Case {
    int status;
    std::string body;
    std::optional<PullRequestLink> link;
    // Compared only when `link` is empty.
    std::string error;
  };
  // Status 299 shows that success is any 2xx and not just 201. A repeated html_url is an error, so
  // neither of the two values is picked. In the NUL case the JSON text is 46 bytes long, which
  // puts the NUL at offset 46; it is added as a std::string because a NUL inside the literal would
  // end the text there. The 422 case joins the general message and the one inside `errors` with ";
  // ".
  const Case cases[] = {
      {201, R"({"number":7,"html_url":"https://github.com/acme/tools/pull/7"})",
       PullRequestLink{7, "https://github.com/acme/tools/pull/7", ProtectionSource::GitHub}, ""},
      {299, R"({"number":8,"html_url":"https://github.com/acme/tools/pull/8"})",
       PullRequestLink{8, "https://github.com/acme/tools/pull/8", ProtectionSource::GitHub}, ""},
      // A link off the host is not used; the request is reported without one.
      {201, R"({"number":9,"html_url":"https://gh/acme/tools/pull/9"})", PullRequestLink{9, "", ProtectionSource::GitHub},
       ""},
      {201, R"({"number":9,"html_url":"https://github.com/a","html_url":"https://evil.example/"})", std::nullopt,
       "http: error decoding response body: duplicate field `html_url`"},
      {201, std::string(R"({"number":9,"html_url":"https://github.com/a"})") + std::string(1, '\0') + "x", std::nullopt,
       "http: error decoding response body: NUL byte at offset 46"},
      {422,
       R"({"message":"Validation Failed","errors":[{"resource":"PullRequest","code":"custom","message":"A pull request already exists for acme:zelk/squad-a/task-b."}]})",
       std::nullopt,
       "internal: GitHub pulls returned 422 Unprocessable Entity: Validation Failed; A pull request already exists for "
       "acme:zelk/squad-a/task-b."},
      {401, R"({"message":"Bad credentials"})", std::nullopt,
       "git host: GitHub rejected the token stored as git:github (401 Unauthorized): Bad credentials"},
      {201, R"({"number":7})", std::nullopt, "http: error decoding response body: missing field `html_url`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    github.answer(c.status, c.body);
    auto got = create_pull_request(project(GitProvider::github()), "zelk/squad-a/task-b", "main", "Title", "Body");
    if (c.link) {
      ASSERT_TRUE(got) << got.error().display();
      EXPECT_EQ(*got, *c.link);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().display(), c.error);
    }
  }
  // Every case sends the same request, so looking at the last one is enough.
  auto seen = github.requests();
  EXPECT_EQ(seen.back().target, "/repos/acme/tools/pulls");
  // The body is compared as text, so this also fixes the alphabetical key order.
  EXPECT_EQ(seen.back().body, R"({"base":"main","body":"Body","head":"zelk/squad-a/task-b","title":"Title"})");
  EXPECT_EQ(seen.back().header("Content-Type"), "application/json");
}

// Unlike GitHub, GitLab needs a single look-up per case, so one path is routed and only its answer
// changes.
TEST_F(HostCalls, GitLabProtectionAsTheHostAnswers) {
  token("git:gitlab", "glpat");
  // The encoded form of "release/1.0 β": '/' becomes %2F, the space %20, and β its two UTF-8 bytes
  // %CE%B2, while the dot stays as it is.
  const std::string b = "/api/v4/projects/acme%2Ftools/repository/branches/release%2F1.0%20%CE%B2";
  constexpr auto GL = ProtectionSource::GitLabCloud;
  struct Case {
    std::string name;
    Answer answer;
    Outcome want;
  };
  // The 403 here has no rate-limit header and so reports missing rights. A 200 without `protected`
  // is an error, so an unreadable answer is not taken for an unprotected branch. The review count
  // is 0 throughout, since the GitLab look-up does not set it.
  const Case cases[] = {
      {"protected by a wildcard or group rule", {200, R"({"name":"release/1.0 β","protected":true})"}, Status{true, 0, false, GL}},
      {"unprotected", {200, R"({"name":"release/1.0 β","protected":false})"}, Status{false, 0, false, GL}},
      {"token without rights", {403, R"({"message":"403 Forbidden"})"}, Status{false, 0, true, GL}},
      {"rejected token", {401, R"({"message":"401 Unauthorized"})"},
       "git host: GitLab rejected the token stored as git:gitlab (401 Unauthorized): 401 Unauthorized"},
      {"rate limit", {429, R"({"message":"Retry later"})", {{"retry-after", "12"}}},
       "http: GitLab rate limit reached (429 Too Many Requests); retry after 12 s"},
      {"no such branch", {404, R"({"message":"404 Branch Not Found"})"}, Status{false, 0, false, GL}},
      {"answer without the flag", {200, R"({"name":"x"})"}, "http: error decoding response body: missing field `protected`"},
      {"server error", {502, "{}"}, "internal: unexpected GitLab status 502"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gitlab.route({{b, c.answer}});
    expect_outcome(fetch_branch_protection(project(GitProvider::gitlab()), "release/1.0 \xCE\xB2"), c.want);
  }
  EXPECT_EQ(gitlab.requests().front().target, b);
  EXPECT_EQ(gitlab.requests().front().header("PRIVATE-TOKEN"), "glpat");
}

// Covers a project in a nested group and a refusal whose message is a list.
TEST_F(HostCalls, GitLabMergeRequest) {
  token("git:gitlab", "glpat");
  // The link names gitlab.com although the answer comes from loopback; it is kept because the
  // cloud site does not depend on the API base.
  gitlab.answer(201, R"({"iid":3,"id":99,"web_url":"https://gitlab.com/group/sub/tools/-/merge_requests/3"})");
  EXPECT_EQ(create_pull_request(project(GitProvider::gitlab(), "group/sub", "tools"), "work", "main", "T", "B").value(),
            (PullRequestLink{3, "https://gitlab.com/group/sub/tools/-/merge_requests/3", ProtectionSource::GitLabCloud}));
  auto seen = gitlab.requests();
  // Exactly one request: creation makes no look-up first and does not repeat the call.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/api/v4/projects/group%2Fsub%2Ftools/merge_requests");
  EXPECT_EQ(seen[0].body, R"({"description":"B","source_branch":"work","target_branch":"main","title":"T"})");

  // add_text unwraps the list, so its single entry appears in the error without brackets or
  // quotes.
  gitlab.answer(409, R"({"message":["Another open merge request already exists for this source branch: !5"]})");
  auto refused = create_pull_request(project(GitProvider::gitlab()), "work", "main", "T", "B");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), CommandError::internal("GitLab merge_requests returned 409 Conflict: Another open merge "
                                                    "request already exists for this source branch: !5"));
}

// Bitbucket lists its restrictions in pages, so the cases cover following `next` as well as
// matching patterns against the branch name.
TEST_F(HostCalls, BitbucketProtectionAsTheHostAnswers) {
  // The token holds ':', which selects Basic authorization. The second colon belongs to the
  // password and is encoded with the rest: "me:p:w" becomes bWU6cDp3.
  token("git:bitbucket", "me:p:w");
  const std::string first = "/2.0/repositories/acme/tools/branch-restrictions";
  const std::string page2 = first + "?page=2";
  const std::string next2 = bitbucket.base() + page2;
  constexpr auto BB = ProtectionSource::Bitbucket;
  struct Case {
    std::string name;
    std::map<std::string, Answer> answers;
    Outcome want;
  };
  const Case cases[] = {
      {"rule on the second page",
       {{first, {200, R"({"values":[{"pattern":"dev","kind":"push"}],"next":")" + next2 + R"("})"}},
        {page2, {200, R"({"values":[{"pattern":"release/*","kind":"restrict_merges"}]})"}}},
       Status{true, 0, false, BB}},
      {"branching-model entry beside a glob",
       {{first, {200, R"({"values":[{"kind":"push","branch_match_kind":"branching_model","branch_type":"release"},
                                    {"pattern":"rel*1.*","kind":"push"}]})"}}},
       Status{true, 0, false, BB}},
      {"unprotected", {{first, {200, R"({"values":[{"pattern":"main"}]})"}}}, Status{false, 0, false, BB}},
      {"token without rights", {{first, {403, R"({"type":"error","error":{"message":"Forbidden"}})"}}},
       Status{false, 0, true, BB}},
      {"rejected token", {{first, {401, R"({"type":"error","error":{"message":"Token is invalid"}})"}}},
       "git host: Bitbucket rejected the token stored as git:bitbucket (401 Unauthorized): Token is invalid"},
      {"rate limit", {{first, {429, "{}"}}}, "http: Bitbucket rate limit reached (429 Too Many Requests); retry after a while"},
      {"next page elsewhere", {{first, {200, R"({"values":[],"next":"https://elsewhere.example/x"})"}}},
       "git host: branch protection could not be determined: Bitbucket's next page of branch restrictions is not under its API"},
      {"endless pages", {{first, {200, R"({"values":[],"next":")" + bitbucket.base() + first + R"("})"}}},
       "git host: branch protection could not be determined: Bitbucket lists more than 10 pages of branch restrictions"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bitbucket.route(c.answers);
    expect_outcome(fetch_branch_protection(project(GitProvider::bitbucket()), "release/1.0"), c.want);
  }
  // The first two requests belong to the first case, so they show the second page being fetched
  // with the same authorization as the first.
  auto seen = bitbucket.requests();
  EXPECT_EQ(seen[0].header("Authorization"), "Basic bWU6cDp3");
  EXPECT_EQ(seen[1].target, page2);
  EXPECT_EQ(seen[1].header("Authorization"), "Basic bWU6cDp3");
}

// A token without ':' is sent as Bearer, the counterpart of the Basic case above.
TEST_F(HostCalls, BitbucketPullRequestBasicOrBearer) {
  token("git:bitbucket", "plain");
  // Bitbucket puts the link three levels down, at links.html.href, and calls the number `id`.
  bitbucket.answer(201, R"({"id":12,"links":{"html":{"href":"https://bitbucket.org/ws/r/pull-requests/12"}}})");
  EXPECT_EQ(create_pull_request(project(GitProvider::bitbucket()), "work", "main", "T", "B").value(),
            (PullRequestLink{12, "https://bitbucket.org/ws/r/pull-requests/12", ProtectionSource::Bitbucket}));
  // The explanation sits in error.message here, not in a top-level message as with the other
  // hosts.
  bitbucket.answer(400, R"({"type":"error","error":{"message":"There are no changes to be pulled"}})");
  auto refused = create_pull_request(project(GitProvider::bitbucket()), "work", "main", "T", "B");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            CommandError::internal("Bitbucket pullrequests returned 400 Bad Request: There are no changes to be pulled"));
  auto seen = bitbucket.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/2.0/repositories/acme/tools/pullrequests");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer plain");
  // Branch names are nested in objects: `source` is the work branch and `destination` the base.
  EXPECT_EQ(seen[0].body,
            R"({"description":"B","destination":{"branch":{"name":"main"}},"source":{"branch":{"name":"work"}},"title":"T"})");
}

TEST_F(HostCalls, SelfHostedGitLabGetsOnlyItsOwnTokenAndRealTls) {
  const fs::path dir = fs::temp_directory_path() / ("zelk-tls-" + core::Ulid::generate().to_string());
  fs::create_directories(dir);
  ASSERT_TRUE(testing::write_self_signed_cert(dir / "cert.pem", dir / "key.pem"));
  HostStandIn forge(dir / "cert.pem", dir / "key.pem");
  // This answer gives the same status as having no token at all, so the request counts, not the
  // status, tell whether the host was reached.
  forge.answer(200, R"({"protected":false})");
  const auto self_hosted = project(GitProvider::gitlab_self_hosted(forge.host()));

  // The public GitLab token is never offered to a host that a remote URL named.
  token("git:gitlab", "public-token");
  EXPECT_EQ(fetch_branch_protection(self_hosted, "main").value(),
            (BranchProtectionStatus{false, 0, false, ProtectionSource::GitLabSelfHosted}));
  auto pr = create_pull_request(self_hosted, "work", "main", "T", "B");
  ASSERT_FALSE(pr);
  // The error names the host's own account, which shows that the stored git:gitlab token was not
  // used in its place.
  EXPECT_EQ(pr.error(), CommandError::validation("byok", "no key configured for git:gitlab:" + forge.host()));
  EXPECT_TRUE(forge.requests().empty());

  // Its own token goes over TLS that trusts only the system's roots: the
  // self-signed stand-in is refused before any request (or token) is sent.
  token("git:gitlab:" + forge.host(), "forge-token");
  auto got = fetch_branch_protection(self_hosted, "main");
  ASSERT_FALSE(got);
  // A failed TLS handshake surfaces as an Http error and is not reported as an unprotected branch.
  EXPECT_EQ(got.error().kind(), CommandErrorKind::Http);
  EXPECT_TRUE(forge.requests().empty());

  // Trusted for this test only, the same call reaches the host with its own token.
  ::setenv("ZELK_TEST_CA_FILE", (dir / "cert.pem").c_str(), 1);
  // The variable is cleared straight after the call and before the ASSERT below, which would
  // otherwise leave the test with the extra root still set for later ones.
  auto trusted = fetch_branch_protection(self_hosted, "main");
  ::unsetenv("ZELK_TEST_CA_FILE");
  ASSERT_TRUE(trusted) << trusted.error().to_json().dump();
  // The earlier stages left the list empty, so the one request is the trusted call.
  ASSERT_EQ(forge.requests().size(), 1u);
  EXPECT_EQ(forge.requests()[0].header("PRIVATE-TOKEN"), "forge-token");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace zelk::desktop::git_ops
