// Branch protection and pull requests against loopback stand-ins of the hosts,
// with tokens in the real kernel keyring (a service name of the test's own).
#include <cstdlib>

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

class HostCalls : public ::testing::Test {
 protected:
  HostStandIn github, gitlab, bitbucket;
  std::vector<std::string> accounts;

  void SetUp() override {
    ::setenv("ZELK_TEST_KEYRING_SERVICE", ("zelk-test-" + core::Ulid::generate().to_string()).c_str(), 1);
    ::setenv("ZELK_TEST_ENDPOINT_GITHUB", github.base().c_str(), 1);
    ::setenv("ZELK_TEST_ENDPOINT_GITLAB", gitlab.base().c_str(), 1);
    ::setenv("ZELK_TEST_ENDPOINT_BITBUCKET", (bitbucket.base() + "/2.0").c_str(), 1);
  }
  void TearDown() override {
    for (const auto& a : accounts) (void)byok::keychain_delete(a);
  }
  void token(const std::string& account, const std::string& secret) {
    accounts.push_back(account);
    ASSERT_TRUE(byok::keychain_set(account, secret));
  }
  static Project project(std::optional<GitProvider> p, std::string owner = "acme", std::string repo = "tools") {
    Project pr;
    pr.git_provider = std::move(p);
    pr.git_owner = std::move(owner);
    pr.git_repo = std::move(repo);
    return pr;
  }
};

TEST_F(HostCalls, NoHostOrNoTokenMeansUnprotectedWithoutARequest) {
  EXPECT_EQ(fetch_branch_protection(project(std::nullopt), "main").value(), (BranchProtectionStatus{}));
  EXPECT_EQ(fetch_branch_protection(project(GitProvider::github()), "main").value(),
            (BranchProtectionStatus{false, 0, false, ProtectionSource::GitHub}));
  EXPECT_EQ(fetch_branch_protection(project(GitProvider::bitbucket()), "main").value().source,
            ProtectionSource::Bitbucket);
  EXPECT_TRUE(github.requests().empty());
  EXPECT_TRUE(bitbucket.requests().empty());

  // Opening a request needs the token.
  auto pr = create_pull_request(project(GitProvider::github()), "work", "main", "T", "B");
  ASSERT_FALSE(pr);
  EXPECT_EQ(pr.error(), CommandError::validation("byok", "no key configured for git:github"));
  auto none = create_pull_request(project(std::nullopt), "work", "main", "T", "B");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), CommandError::validation("git_provider", "project has no detected remote"));
  EXPECT_TRUE(github.requests().empty());
}

TEST_F(HostCalls, GitHubProtectionAndPullRequest) {
  token("git:github", "ghp_test");
  github.answer(200, R"({"required_pull_request_reviews":{"required_approving_review_count":2},"url":"x"})");
  EXPECT_EQ(fetch_branch_protection(project(GitProvider::github()), "main").value(),
            (BranchProtectionStatus{true, 2, false, ProtectionSource::GitHub}));
  auto seen = github.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/repos/acme/tools/branches/main/protection");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer ghp_test");
  EXPECT_EQ(seen[0].header("User-Agent"), "zelk-desktop");
  EXPECT_EQ(seen[0].header("Accept"), "application/vnd.github+json");

  struct Case {
    int status;
    std::string body;
    std::optional<PullRequestLink> link;
    std::string error;
  };
  const Case cases[] = {
      {201, R"({"number":7,"html_url":"https://gh/acme/tools/pull/7"})",
       PullRequestLink{7, "https://gh/acme/tools/pull/7", ProtectionSource::GitHub}, ""},
      {299, R"({"number":8,"html_url":"u"})", PullRequestLink{8, "u", ProtectionSource::GitHub}, ""},
      {422, R"({"message":"Validation Failed"})", std::nullopt, "internal: GitHub pulls returned 422 Unprocessable Entity"},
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
  seen = github.requests();
  EXPECT_EQ(seen.back().target, "/repos/acme/tools/pulls");
  EXPECT_EQ(seen.back().body, R"({"base":"main","body":"Body","head":"zelk/squad-a/task-b","title":"Title"})");
  EXPECT_EQ(seen.back().header("Content-Type"), "application/json");
}

TEST_F(HostCalls, GitLabEncodesTheProjectPathAndBranch) {
  token("git:gitlab", "glpat");
  gitlab.answer(200);
  EXPECT_TRUE(fetch_branch_protection(project(GitProvider::gitlab()), "release/1.0 \xCE\xB2").value().enabled);
  gitlab.answer(201, R"({"iid":3,"id":99,"web_url":"w"})");
  EXPECT_EQ(create_pull_request(project(GitProvider::gitlab(), "group/sub", "tools"), "work", "main", "T", "B").value(),
            (PullRequestLink{3, "w", ProtectionSource::GitLabCloud}));
  auto seen = gitlab.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].target, "/api/v4/projects/acme%2Ftools/protected_branches/release%2F1.0%20%CE%B2");
  EXPECT_EQ(seen[0].header("PRIVATE-TOKEN"), "glpat");
  EXPECT_EQ(seen[1].target, "/api/v4/projects/group%2Fsub%2Ftools/merge_requests");
  EXPECT_EQ(seen[1].body, R"({"description":"B","source_branch":"work","target_branch":"main","title":"T"})");

  gitlab.answer(409, R"({"message":["Another open merge request already exists"]})");
  auto refused = create_pull_request(project(GitProvider::gitlab()), "work", "main", "T", "B");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), CommandError::internal("GitLab merge_requests returned 409 Conflict"));
}

TEST_F(HostCalls, BitbucketBasicOrBearer) {
  bitbucket.answer(200, R"({"values":[{"pattern":"release/*","kind":"push"}],"next":"ignored"})");
  token("git:bitbucket", "me:p:w");
  EXPECT_TRUE(fetch_branch_protection(project(GitProvider::bitbucket()), "release/1.0").value().enabled);
  token("git:bitbucket", "plain");
  EXPECT_FALSE(fetch_branch_protection(project(GitProvider::bitbucket()), "main").value().enabled);
  auto seen = bitbucket.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].target, "/2.0/repositories/acme/tools/branch-restrictions");
  EXPECT_EQ(seen[0].header("Authorization"), "Basic bWU6cDp3");
  EXPECT_EQ(seen[1].header("Authorization"), "Bearer plain");

  bitbucket.answer(201, R"({"id":12,"links":{"html":{"href":"https://bb/ws/r/pull-requests/12"}}})");
  EXPECT_EQ(create_pull_request(project(GitProvider::bitbucket()), "work", "main", "T", "B").value(),
            (PullRequestLink{12, "https://bb/ws/r/pull-requests/12", ProtectionSource::Bitbucket}));
  bitbucket.answer(400);
  auto refused = create_pull_request(project(GitProvider::bitbucket()), "work", "main", "T", "B");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), CommandError::internal("Bitbucket pullrequests returned 400 Bad Request"));
  seen = bitbucket.requests();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[2].method, "POST");
  EXPECT_EQ(seen[2].target, "/2.0/repositories/acme/tools/pullrequests");
  EXPECT_EQ(seen[2].header("Authorization"), "Bearer plain");
  EXPECT_EQ(seen[2].body,
            R"({"description":"B","destination":{"branch":{"name":"main"}},"source":{"branch":{"name":"work"}},"title":"T"})");
}

TEST_F(HostCalls, SelfHostedGitLabGetsOnlyItsOwnTokenAndRealTls) {
  const fs::path dir = fs::temp_directory_path() / ("zelk-tls-" + core::Ulid::generate().to_string());
  fs::create_directories(dir);
  ASSERT_TRUE(testing::write_self_signed_cert(dir / "cert.pem", dir / "key.pem"));
  HostStandIn forge(dir / "cert.pem", dir / "key.pem");
  forge.answer(200);
  const auto self_hosted = project(GitProvider::gitlab_self_hosted(forge.host()));

  // The public GitLab token is never offered to a host that a remote URL named.
  token("git:gitlab", "public-token");
  EXPECT_EQ(fetch_branch_protection(self_hosted, "main").value(),
            (BranchProtectionStatus{false, 0, false, ProtectionSource::GitLabSelfHosted}));
  auto pr = create_pull_request(self_hosted, "work", "main", "T", "B");
  ASSERT_FALSE(pr);
  EXPECT_EQ(pr.error(), CommandError::validation("byok", "no key configured for git:gitlab:" + forge.host()));
  EXPECT_TRUE(forge.requests().empty());

  // Its own token goes over TLS that trusts only the system's roots: the
  // self-signed stand-in is refused before any request (or token) is sent.
  token("git:gitlab:" + forge.host(), "forge-token");
  auto got = fetch_branch_protection(self_hosted, "main");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), CommandErrorKind::Http);
  EXPECT_TRUE(forge.requests().empty());

  // Trusted for this test only, the same call reaches the host with its own token.
  ::setenv("ZELK_TEST_CA_FILE", (dir / "cert.pem").c_str(), 1);
  auto trusted = fetch_branch_protection(self_hosted, "main");
  ::unsetenv("ZELK_TEST_CA_FILE");
  ASSERT_TRUE(trusted) << trusted.error().to_json().dump();
  ASSERT_EQ(forge.requests().size(), 1u);
  EXPECT_EQ(forge.requests()[0].header("PRIVATE-TOKEN"), "forge-token");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace zelk::desktop::git_ops
