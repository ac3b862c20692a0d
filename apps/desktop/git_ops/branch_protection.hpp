#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include <nlohmann/json.hpp>

#include "git_provider.hpp"
#include "ipc/command_error.hpp"
#include "project_record.hpp"

namespace zelk::desktop::git_ops {

struct BranchProtectionStatus {
  bool enabled = false;
  uint32_t required_reviewers = 0;  // GitHub only
  bool requires_admin_scope = false;  // the host would not show the rule to this token
  ProtectionSource source = ProtectionSource::Unknown;

  bool operator==(const BranchProtectionStatus&) const = default;
};

// {enabled, requiredReviewers, requiresAdminScope, source}
nlohmann::ordered_json branch_protection_json(const BranchProtectionStatus& s);

// Asks the project's git host whether `branch` is protected. No host, or no
// token stored for it, answers "not protected" without a request.
std::expected<BranchProtectionStatus, CommandError> fetch_branch_protection(const Project& project,
                                                                            std::string_view branch);

// Bitbucket branch-restriction patterns: exact, "*", "prefix*", or pieces
// between '*' found left to right (first occurrence only).
bool restriction_pattern_matches(std::string_view pattern, std::string_view branch);

// Each host's answer → status (pure, so the mapping can be checked alone).
std::expected<BranchProtectionStatus, CommandError> github_protection_result(long status, std::string_view body);
std::expected<BranchProtectionStatus, CommandError> gitlab_protection_result(long status, ProtectionSource source);
std::expected<BranchProtectionStatus, CommandError> bitbucket_protection_result(long status, std::string_view body,
                                                                                std::string_view branch);

}  // namespace zelk::desktop::git_ops
