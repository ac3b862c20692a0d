#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "branch_protection.hpp"
#include "platform/http.hpp"
#include "ipc/command_error.hpp"
#include "pull_request.hpp"

// The three hosts' REST calls; reached through fetch_branch_protection and
// create_pull_request, which pick the host, read the token and check the names.
namespace zelk::desktop::git_ops::hosts {

struct Target {
  std::string base;   // API base without trailing '/'
  std::string owner;  // owner or group path
  std::string repo;
  std::string token;
  std::string account;  // keyring account of the token, named in errors
};

// The requests as sent (URL, headers in order, body), then the calls that send them.
// GitHub: the branch (its `protected` flag needs only read access), the rulesets
// that apply to it, and the classic rule (admin access) for its review count.
enum class GitHubLookup { Branch, Rules, Protection };
std::expected<platform::HttpRequest, CommandError> github_lookup_request(const Target& t, std::string_view branch,
                                                                    GitHubLookup what);
std::expected<platform::HttpRequest, CommandError> github_pull_request(const Target& t, std::string_view head,
                                                                  std::string_view base, std::string_view title,
                                                                  std::string_view body);
std::expected<platform::HttpRequest, CommandError> gitlab_protection_request(const Target& t, std::string_view branch);
std::expected<platform::HttpRequest, CommandError> gitlab_merge_request_request(const Target& t, std::string_view head,
                                                                           std::string_view base,
                                                                           std::string_view title,
                                                                           std::string_view body);
std::expected<platform::HttpRequest, CommandError> bitbucket_protection_request(const Target& t);
// A further page of branch restrictions, only when `next` lies under the same API base.
std::optional<platform::HttpRequest> bitbucket_next_page_request(const Target& t, std::string_view next);
std::expected<platform::HttpRequest, CommandError> bitbucket_pull_request(const Target& t, std::string_view head,
                                                                     std::string_view base, std::string_view title,
                                                                     std::string_view body);

std::expected<BranchProtectionStatus, CommandError> github_branch_protection(const Target& t, std::string_view branch);
std::expected<PullRequestLink, CommandError> github_create_pull(const Target& t, std::string_view head,
                                                                std::string_view base, std::string_view title,
                                                                std::string_view body);

std::expected<BranchProtectionStatus, CommandError> gitlab_branch_protection(const Target& t, std::string_view branch,
                                                                             ProtectionSource source);
std::expected<PullRequestLink, CommandError> gitlab_create_merge_request(const Target& t, std::string_view head,
                                                                         std::string_view base,
                                                                         std::string_view title,
                                                                         std::string_view body,
                                                                         ProtectionSource source);

std::expected<BranchProtectionStatus, CommandError> bitbucket_branch_protection(const Target& t,
                                                                                std::string_view branch);
std::expected<PullRequestLink, CommandError> bitbucket_create_pull(const Target& t, std::string_view head,
                                                                   std::string_view base, std::string_view title,
                                                                   std::string_view body);

// "error decoding response body: {why}" as an Http error.
CommandError body_decode_error(std::string_view why);

// Reads a JSON number as an unsigned integer that fits `max`.
bool read_unsigned(const nlohmann::json& v, uint64_t max, uint64_t& out);

// The target's owner and repository, each percent-encoded as path segments.
struct EncodedRepo {
  std::string owner;
  std::string repo;
};
std::expected<EncodedRepo, CommandError> encoded_repo(const Target& t);

// Sends a prepared creation request; a 2xx answer is read by `read`. A 401 is a
// rejected token, a rate limit says so, any other status fails with
// "{what} returned {status} {reason}: {host's message}".
std::expected<PullRequestLink, CommandError> send_create_request(
    const std::expected<platform::HttpRequest, CommandError>& request, const Target& t, std::string_view host,
    std::string_view what,
    const std::function<std::expected<PullRequestLink, CommandError>(std::string_view)>& read);

// A response body that must be a JSON object, and its required members, failing
// with the decode errors above.
std::expected<nlohmann::json, CommandError> object_body(std::string_view body);
std::expected<uint64_t, CommandError> required_u64(const nlohmann::json& obj, const char* key);
std::expected<std::string, CommandError> required_string(const nlohmann::json& obj, const char* key);

}  // namespace zelk::desktop::git_ops::hosts
