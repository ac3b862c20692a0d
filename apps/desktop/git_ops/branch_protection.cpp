/*
 * Finds out whether a project's branch is protected by choosing the host's own check and handing
 * it a target made of API base, owner, repo and token. The token comes from the keychain under the
 * account that belongs to the provider. The result can then be turned into JSON with a fixed key
 * order.
 */
#include "branch_protection.hpp"

#include <optional>

#include "byok/keychain.hpp"
#include "host_access.hpp"
#include "hosts.hpp"

namespace zelk::desktop::git_ops {

nlohmann::ordered_json branch_protection_json(const BranchProtectionStatus& s) {
  nlohmann::ordered_json j;
  j["enabled"] = s.enabled;
  j["requiredReviewers"] = s.required_reviewers;
  j["requiresAdminScope"] = s.requires_admin_scope;
  j["source"] = protection_source_text(s.source);
  return j;
}

std::expected<bool, CommandError> branch_protected_flag(std::string_view body) {
  auto j = hosts::object_body(body);
  if (!j) return std::unexpected(j.error());
  auto p = j->find("protected");
  // A value of another type, such as the string "true", is refused just like a missing one.
  if (p == j->end() || !p->is_boolean()) return std::unexpected(hosts::body_decode_error("missing field `protected`"));
  return p->get<bool>();
}

std::expected<BranchProtectionStatus, CommandError> fetch_branch_protection(const Project& project,
                                                                            std::string_view branch) {
  if (!project.git_provider) return BranchProtectionStatus{};
  const GitProvider& provider = *project.git_provider;
  const ProtectionSource source = protection_source_of(provider);

  std::optional<std::string> token;
  if (auto account = host_token_account(provider)) {
    auto got = byok::keychain_get(*account);
    if (got) {
      token = std::move(*got);
    } else if (got.error().kind() != CommandErrorKind::Validation) {
      return std::unexpected(got.error());
    }
  }
  if (!token) return BranchProtectionStatus{false, 0, false, source};

  // The account lookup can be dereferenced here because a token is only set when the same lookup
  // gave an account above.
  hosts::Target target{host_api_base(provider), project.git_owner.value_or(""), project.git_repo.value_or(""),
                       std::move(*token), *host_token_account(provider)};
  switch (provider.kind) {
    case GitProvider::Kind::GitHub: return hosts::github_branch_protection(target, branch);
    case GitProvider::Kind::GitLab:
    case GitProvider::Kind::GitLabSelfHosted: return hosts::gitlab_branch_protection(target, branch, source);
    case GitProvider::Kind::Bitbucket: return hosts::bitbucket_branch_protection(target, branch);
  }
  return BranchProtectionStatus{false, 0, false, source};
}

}  // namespace zelk::desktop::git_ops
