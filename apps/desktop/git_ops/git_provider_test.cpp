#include "git_provider.hpp"

#include <gtest/gtest.h>

#include "remote_url.hpp"

namespace zelk::desktop::git_ops {
namespace {

TEST(GitProvider, RemoteUrlFormsGiveHostOwnerAndRepo) {
  struct Case {
    std::string url;
    std::optional<GitProvider> provider;  // nullopt: no host detected
    std::string owner, repo;
  };
  const Case cases[] = {
      {"https://github.com/acme/tool.git", GitProvider::github(), "acme", "tool"},
      {"http://www.github.com/acme/tool", GitProvider::github(), "acme", "tool"},
      {"git@github.com:acme/tool.git", GitProvider::github(), "acme", "tool"},
      {"git@github.com:/acme/tool", GitProvider::github(), "acme", "tool"},
      {"ssh://git@GitHub.COM:22/acme/tool.git", GitProvider::github(), "acme", "tool"},
      {"https://user:secret@gitlab.com/group/sub/tool.git/", GitProvider::gitlab(), "group/sub", "tool"},
      {"git://www.gitlab.com/g/t", GitProvider::gitlab(), "g", "t"},
      {"https://bitbucket.org/team/repo.git", GitProvider::bitbucket(), "team", "repo"},
      {"git@Forge-01:acme/tool.git", GitProvider::gitlab_self_hosted("forge-01"), "acme", "tool"},
      {"https://git.example.com:8443/a/b/c", GitProvider::gitlab_self_hosted("git.example.com:8443"), "a/b", "c"},
      {"https://github.com:443/acme/tool", GitProvider::github(), "acme", "tool"},
      {"ssh://git@git.example.com:2222/a/b", GitProvider::gitlab_self_hosted("git.example.com"), "a", "b"},
      {"/srv/git/tool.git", GitProvider::gitlab_self_hosted(""), "srv/git", "tool"},
      {"https://github.com/tool", std::nullopt, "", ""},
      {"github.com:acme/tool", std::nullopt, "", ""},
      {"https://github.com", std::nullopt, "", ""},
      {"https://github.com//tool.git", std::nullopt, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto got = parse_remote_url(c.url);
    ASSERT_EQ(got.has_value(), c.provider.has_value());
    if (!got) continue;
    EXPECT_EQ(classify_git_host(got->host), *c.provider);
    EXPECT_EQ(got->owner, c.owner);
    EXPECT_EQ(got->repo, c.repo);
  }
}

TEST(GitProvider, ClassifierOnlyKnowsTheSixPublicNames) {
  EXPECT_EQ(classify_git_host("WWW.GITHUB.COM"), GitProvider::github());
  EXPECT_EQ(classify_git_host("www.bitbucket.org"), GitProvider::bitbucket());
  EXPECT_EQ(classify_git_host("github.com:443"), GitProvider::gitlab_self_hosted("github.com:443"));
  EXPECT_EQ(classify_git_host("gist.github.com"), GitProvider::gitlab_self_hosted("gist.github.com"));
  EXPECT_EQ(classify_git_host(""), GitProvider::gitlab_self_hosted(""));
}

TEST(GitProvider, StoredJsonReadsAndWrites) {
  EXPECT_EQ(git_provider_json_text(GitProvider::github()), R"({"kind":"git_hub"})");
  EXPECT_EQ(git_provider_json_text(GitProvider::gitlab_self_hosted("h\"x")),
            R"({"kind":"git_lab_self_hosted","host":"h\"x"})");
  for (const auto& p : {GitProvider::github(), GitProvider::gitlab(), GitProvider::bitbucket(),
                        GitProvider::gitlab_self_hosted("forge:8443")}) {
    EXPECT_EQ(git_provider_from_json_text(git_provider_json_text(p)).value(), p);
  }
  EXPECT_EQ(git_provider_from_json_text(R"({"host":"h","kind":"git_lab_self_hosted"})").value(),
            GitProvider::gitlab_self_hosted("h"));
  EXPECT_EQ(git_provider_from_json_text(R"({"kind":"git_hub","host":"x"})").value(), GitProvider::github());

  for (const char* bad : {R"({"kind":"gitlab"})", R"({"kind":"git_lab_self_hosted"})", "null", "[]", "{",
                          R"({"kind":1})", R"({"kind":"git_hub","kind":"bitbucket"})",
                          R"({"kind":"git_lab_self_hosted","host":"a","host":"b"})",
                          R"({"kind":"git_lab_self_hosted","host":7})"}) {
    SCOPED_TRACE(bad);
    auto got = git_provider_from_json_text(bad);
    ASSERT_FALSE(got);
    EXPECT_FALSE(got.error().empty());
  }
  // Read strictly: what follows a NUL byte is not ignored, and a repeated key is found
  // wherever it comes, also after another repeated one.
  const std::pair<std::string, const char*> refused[] = {
      {std::string(R"({"kind":"git_hub"})") + '\0' + "x", "NUL byte at offset 18"},
      {R"({"x":1,"x":2,"kind":"git_hub","kind":"bitbucket"})", "duplicate field `kind`"},
      {R"({"kind":"git_lab_self_hosted","y":0,"y":0,"host":"a","host":"b"})", "duplicate field `host`"},
  };
  for (const auto& [text, reason] : refused) {
    auto got = git_provider_from_json_text(text);
    ASSERT_FALSE(got) << reason;
    EXPECT_EQ(got.error(), reason);
  }
}

}  // namespace
}  // namespace zelk::desktop::git_ops
