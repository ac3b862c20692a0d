#include "pull_request.hpp"

#include <fmt/format.h>

#include "byok/keychain.hpp"
#include "host_access.hpp"
#include "hosts.hpp"

namespace zelk::desktop::git_ops {

nlohmann::ordered_json pull_request_json(const PullRequestLink& l) {
  nlohmann::ordered_json j;
  j["number"] = l.number;
  j["url"] = l.url;
  j["source"] = protection_source_text(l.source);
  return j;
}

std::expected<PullRequestLink, CommandError> create_pull_request(const Project& project, std::string_view head,
                                                                 std::string_view base, std::string_view title,
                                                                 std::string_view body) {
  if (!project.git_provider) {
    return std::unexpected(CommandError::validation("git_provider", "project has no detected remote"));
  }
  const GitProvider& provider = *project.git_provider;
  auto account = host_token_account(provider);
  if (!account) {
    // A self-hosted host that cannot be named as an account has no token.
    return std::unexpected(
        CommandError::validation("byok", fmt::format("no key configured for git:gitlab:{}", provider.host)));
  }
  auto token = byok::keychain_get(*account);
  if (!token) return std::unexpected(token.error());

  hosts::Target target{host_api_base(provider), project.git_owner.value_or(""), project.git_repo.value_or(""),
                       std::move(*token), *account};
  switch (provider.kind) {
    case GitProvider::Kind::GitHub: return hosts::github_create_pull(target, head, base, title, body);
    case GitProvider::Kind::GitLab:
    case GitProvider::Kind::GitLabSelfHosted:
      return hosts::gitlab_create_merge_request(target, head, base, title, body, protection_source_of(provider));
    case GitProvider::Kind::Bitbucket: return hosts::bitbucket_create_pull(target, head, base, title, body);
  }
  return std::unexpected(CommandError::internal("unknown git provider"));
}

}  // namespace zelk::desktop::git_ops
