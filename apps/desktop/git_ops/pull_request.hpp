#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "git_provider.hpp"
#include "ipc/command_error.hpp"
#include "project_record.hpp"
#include "zelk/core/web_authority.hpp"

namespace zelk::desktop::git_ops {

struct PullRequestLink {
  uint64_t number = 0;
  std::string url;
  ProtectionSource source = ProtectionSource::Unknown;

  bool operator==(const PullRequestLink&) const = default;
};

// {number, url, source}
nlohmann::ordered_json pull_request_json(const PullRequestLink& l);

// Opens a pull request (GitHub, Bitbucket) or merge request (GitLab) from `head`
// into `base` on the project's host. The head branch must already be pushed.
std::expected<PullRequestLink, CommandError> create_pull_request(const Project& project, std::string_view head,
                                                                 std::string_view base, std::string_view title,
                                                                 std::string_view body);

// Request bodies: JSON objects with keys in ascending order, no blanks.
std::string github_pull_body(std::string_view head, std::string_view base, std::string_view title,
                             std::string_view body);
std::string gitlab_merge_request_body(std::string_view head, std::string_view base, std::string_view title,
                                      std::string_view body);
std::string bitbucket_pull_body(std::string_view head, std::string_view base, std::string_view title,
                                std::string_view body);

// Each host's success body → link (pure). A malformed body is an Http error. The link is
// kept only when it is an address on the host's site (see pull_link.hpp); a GitLab
// request's site is given, as a self-hosted one has its own.
std::expected<PullRequestLink, CommandError> github_pull_result(std::string_view body);
std::expected<PullRequestLink, CommandError> gitlab_merge_request_result(std::string_view body, ProtectionSource source,
                                                                         const core::WebAuthority& site);
std::expected<PullRequestLink, CommandError> bitbucket_pull_result(std::string_view body);

}  // namespace zelk::desktop::git_ops
