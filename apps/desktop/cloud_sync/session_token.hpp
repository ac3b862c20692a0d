#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "db/db_pool.hpp"

namespace zelk::desktop::cloud_sync {

// The bearer token of the cloud service, or none (not signed in). The
// environment variable ZELK_CLOUD_SESSION_TOKEN wins when set, valid UTF-8 and
// not empty, used unchanged; otherwise the settings row cloud_sync_session_token,
// cleaned by stored_session_token. Never fails: a database error reads as none.
// Nothing is cached; each call reads again.
std::optional<std::string> cloud_session_token(db::DbPool& pool);

// The stored value with Unicode white space trimmed, then every leading and
// trailing double quote removed (each end on its own); none when that leaves
// nothing or exactly "null". Nothing is unescaped.
std::optional<std::string> stored_session_token(std::string_view stored);

// Without leading and trailing Unicode white space; bytes that do not decode
// are kept as they are.
std::string_view trim_white_space(std::string_view text);

// True for well-formed UTF-8.
bool valid_utf8(std::string_view text);

}  // namespace zelk::desktop::cloud_sync
