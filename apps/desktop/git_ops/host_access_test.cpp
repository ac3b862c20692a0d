/*
 * Checks the URL encoding, authorization values, token accounts, base addresses and reason phrases
 * of host_access without network or keyring. Each test compares returned values with fixed text,
 * and the two lists of bad input cover the forms that must be refused.
 */
#include "host_access.hpp"

#include <gtest/gtest.h>

namespace zelk::desktop::git_ops {
namespace {

TEST(HostAccess, PercentEncodingOfComponents) {
  EXPECT_EQ(percent_encode_component("acme/tools"), "acme%2Ftools");
  // The two bytes of the Greek beta are encoded one by one, as "%CE%B2".
  EXPECT_EQ(percent_encode_component("release/1.0 \xCE\xB2"), "release%2F1.0%20%CE%B2");
  EXPECT_EQ(percent_encode_component("a-b.c_d~e"), "a-b.c_d~e");
  EXPECT_EQ(percent_encode_component(""), "");
}

TEST(HostAccess, PathSegmentsKeepSlashesAndRefuseDotSegments) {
  EXPECT_EQ(encode_path_segments("release/1.0", "branch").value(), "release/1.0");
  // '?' and '#' would end the path of a URL if they stayed as they are.
  EXPECT_EQ(encode_path_segments("a b?#", "branch").value(), "a%20b%3F%23");
  EXPECT_EQ(encode_path_segments("group/sub", "git_owner").value(), "group/sub");
  // Covers empty segments at the start, in the middle and at the end, and dot segments alone or
  // among others.
  for (const char* bad : {"", ".", "..", "a/../b", "a//b", "/a", "a/", "./x"}) {
    SCOPED_TRACE(bad);
    auto got = encode_path_segments(bad, "git_repo");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind(), CommandErrorKind::Validation);
    EXPECT_EQ(got.error().field(), "git_repo");
  }
}

TEST(HostAccess, BitbucketAuthorization) {
  EXPECT_EQ(bitbucket_authorization("tok"), "Bearer tok");
  // Split at the first ':' only: user "me", password "p:w".
  EXPECT_EQ(bitbucket_authorization("me:p:w"), "Basic bWU6cDp3");
  // An empty password still counts as user and password. The two bytes fill one padded base64
  // group.
  EXPECT_EQ(bitbucket_authorization("a:"), "Basic YTo=");
}

TEST(HostAccess, TokenAccountsNeverSendThePublicGitLabTokenElsewhere) {
  EXPECT_EQ(host_token_account(GitProvider::github()), "git:github");
  EXPECT_EQ(host_token_account(GitProvider::gitlab()), "git:gitlab");
  EXPECT_EQ(host_token_account(GitProvider::bitbucket()), "git:bitbucket");
  EXPECT_EQ(host_token_account(GitProvider::gitlab_self_hosted("git.corp.example:8443")),
            "git:gitlab:git.corp.example:8443");
  EXPECT_EQ(host_token_account(GitProvider::gitlab_self_hosted("[::1]:9000")), "git:gitlab:[::1]:9000");
  // A host that fails the check has no account at all, so no token can be looked up for it.
  for (const char* host : {"", "evil.com/path", "a@b", "host:", "host:12a", "-x", "h h"}) {
    SCOPED_TRACE(host);
    EXPECT_EQ(host_token_account(GitProvider::gitlab_self_hosted(host)), std::nullopt);
  }
}

TEST(HostAccess, BasesAndReasonPhrases) {
  EXPECT_EQ(host_api_base(GitProvider::gitlab_self_hosted("forge:8443")), "https://forge:8443");
  EXPECT_EQ(http_reason_phrase(422), "Unprocessable Entity");
  EXPECT_EQ(http_reason_phrase(599), "<unknown status code>");
}

}  // namespace
}  // namespace zelk::desktop::git_ops
