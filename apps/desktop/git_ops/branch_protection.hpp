#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Bitbucket branch-restriction globs: '*' matches any run of characters, '/'
// included; everything else is compared byte for byte.
bool restriction_pattern_matches(std::string_view pattern, std::string_view branch);

// Readers of the hosts' answers (pure, so each can be checked alone).

// The `protected` flag of a GitHub or GitLab branch object; a body without one
// is a decoding error, since "unprotected" must never be a guess.
std::expected<bool, CommandError> branch_protected_flag(std::string_view body);

// GitHub's rules that apply to a branch (rulesets): whether there are any, and
// the largest approving-review count among its pull_request rules.
struct GitHubRules {
  bool any = false;
  uint32_t required_reviewers = 0;
};
GitHubRules github_rules(std::string_view body);

// required_pull_request_reviews.required_approving_review_count of GitHub's classic rule, else 0.
uint32_t github_protection_reviewers(std::string_view body);

// One page of Bitbucket branch restrictions: the string patterns (entries
// without one, like branching-model restrictions, are skipped) and the next
// page's address when the host announces one.
struct RestrictionPage {
  std::vector<std::string> patterns;
  std::optional<std::string> next;
};
RestrictionPage bitbucket_restriction_page(std::string_view body);

}  // namespace zelk::desktop::git_ops
