#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http.hpp"
#include "git_provider.hpp"
#include "ipc/command_error.hpp"

namespace zelk::desktop::git_ops {

// Public API bases of the three hosts (test builds may point them at loopback).
std::string github_api_base();
std::string gitlab_cloud_base();
std::string bitbucket_api_base();

// Base address of the host's REST API; `https://{host}` for a self-hosted GitLab.
std::string host_api_base(const GitProvider& p);

// The keyring account holding the host's token. A self-hosted GitLab has an
// account of its own ("git:gitlab:{host}") so the public GitLab token never goes
// to a host named by a repository's remote; a host that is empty or not a
// plain host[:port] has none.
std::optional<std::string> host_token_account(const GitProvider& p);

// host or host:port made of letters, digits, '-' and '.', or a bracketed IPv6 address.
bool is_plain_host(std::string_view host);

// Every byte but ASCII letters, digits and "-._~" as %XX (so '/' is "%2F").
std::string percent_encode_component(std::string_view text);

// A value used as URL path segments: '/' separates segments and stays, other
// bytes are encoded as in percent_encode_component. Empty, "." and ".."
// segments are refused as a Validation error of `field`.
std::expected<std::string, CommandError> encode_path_segments(std::string_view text, std::string_view field);

// "Basic base64(user:password)" when the token holds ':', else "Bearer {token}".
std::string bitbucket_authorization(std::string_view token);

// Standard reason phrase of an HTTP status, or "<unknown status code>".
std::string_view http_reason_phrase(long status);

// The GitHub request headers: Authorization, User-Agent, Accept, X-GitHub-Api-Version, in this order.
void add_github_headers(platform::HttpRequest& req, std::string_view token);

// A request with the settings every git-host call shares (no time-out of its own).
platform::HttpRequest host_request(std::string method, std::string url);

CommandError http_error(const platform::HttpError& e);

// Validation of `field` unless every '/'-separated segment of `text` is non-empty
// and neither "." nor "..".
std::expected<void, CommandError> check_path_segments(std::string_view text, std::string_view field);

}  // namespace zelk::desktop::git_ops
