#pragma once

#include <string>
#include <string_view>

namespace zelk::desktop::cloud_sync {

inline constexpr std::string_view kTokenLabel = "[REDACTED:session-token]";

// `text` with every spelling of `secret` that a service may echo (as sent, JSON-
// escaped, percent- or form-encoded) replaced by kTokenLabel. An empty secret
// changes nothing.
std::string scrub_secret(std::string_view text, std::string_view secret);

// A JSON reader's message without the bytes it quotes from the document
// ("last read: '...'"): those bytes may hold part of a secret that no whole-token
// match would catch.
std::string without_read_echo(std::string_view message);

}  // namespace zelk::desktop::cloud_sync
