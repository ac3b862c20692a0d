#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace zelk::desktop::platform {

// Hosts that never leave the machine: localhost, 127.0.0.0/8, ::1.
bool is_loopback_host(std::string_view host);

// A URL that may carry a secret (bearer token, API key): https anywhere, plain
// http only to a loopback host. The error text names the scheme and host, never
// the rest of the URL.
std::expected<void, std::string> check_secret_url(std::string_view url);

}  // namespace zelk::desktop::platform
