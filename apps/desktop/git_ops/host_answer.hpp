#pragma once

#include <string>
#include <string_view>

#include "platform/http.hpp"
#include "ipc/command_error.hpp"

// How the three hosts' answers that are not a result become errors: a rejected
// token, a rate limit, and the host's own explanation of a refusal.
namespace zelk::desktop::git_ops::hosts {

// The explanation a host puts in an error body: GitHub's `message` and
// `errors[].message`, GitLab's `message` (text, list or field map) or `error`,
// Bitbucket's `error.message` and `error.detail`. Redacted, at most 500 bytes;
// empty when the body holds none.
std::string host_message(std::string_view body);

// 429, or a 403 that GitHub marks as a rate limit (no requests left, or a
// Retry-After for its secondary limits).
bool is_rate_limited(const platform::HttpResponse& r);

// Http: "{host} rate limit reached ({status}); retry after {when}".
CommandError rate_limited_error(std::string_view host, const platform::HttpResponse& r);

// GitHost: "{host} rejected the token stored as {account} (401 Unauthorized): {message}".
CommandError token_rejected_error(std::string_view host, std::string_view account, const platform::HttpResponse& r);

// Internal: "{what} returned {status} {reason}", then ": {host message}" when there is one.
CommandError refused_error(std::string_view what, const platform::HttpResponse& r);

}  // namespace zelk::desktop::git_ops::hosts
