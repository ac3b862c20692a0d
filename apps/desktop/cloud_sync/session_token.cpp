/*
 * Finds the bearer token in the environment or, failing that, in the settings table, whose value
 * is checked for UTF-8 and then cleaned. An absent token and a failed lookup look the same to the
 * caller.
 */
#include "cloud_sync/session_token.hpp"
#include "zelk/core/utf8.hpp"

#include <cstdlib>

namespace zelk::desktop::cloud_sync {

std::string_view trim_white_space(std::string_view s) { return core::utf8::trim(s); }

bool valid_utf8(std::string_view text) { return core::utf8::is_valid(text); }

std::optional<std::string> stored_session_token(std::string_view stored) {
  std::string_view t = trim_white_space(stored);
  while (!t.empty() && t.front() == '"') t.remove_prefix(1);
  while (!t.empty() && t.back() == '"') t.remove_suffix(1);
  // Tested after the quotes are gone, so that "null" in quotes counts as none too; the match is
  // case-sensitive.
  if (t.empty() || t == "null") return std::nullopt;
  return std::string(t);
}

std::optional<std::string> cloud_session_token(db::DbPool& pool) {
  if (const char* env = std::getenv("ZELK_CLOUD_SESSION_TOKEN"); env != nullptr && *env != '\0' && valid_utf8(env)) {
    return std::string(env);
  }
  try {
    auto row = pool.query_optional("SELECT value FROM settings WHERE key = ?1", {"cloud_sync_session_token"});
    if (!row || !*row) return std::nullopt;
    auto value = (*row)->text(0);
    if (!value || !valid_utf8(*value)) return std::nullopt;
    return stored_session_token(*value);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace zelk::desktop::cloud_sync
