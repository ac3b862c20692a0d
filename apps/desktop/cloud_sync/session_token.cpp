#include "cloud_sync/session_token.hpp"

#include <cstdint>
#include <cstdlib>

namespace zelk::desktop::cloud_sync {
namespace {

// Decodes one code point at `i`; returns its length, 0 when malformed.
size_t decode(std::string_view s, size_t i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  size_t len = 0;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

bool white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::string_view trim_white_space(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    char32_t cp = 0;
    const size_t len = decode(s, begin, cp);
    if (len == 0 || !white_space(cp)) break;
    begin += len;
  }
  size_t end = s.size();
  while (end > begin) {
    // Step back to the start of the last code point.
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    char32_t cp = 0;
    const size_t len = decode(s, start, cp);
    if (len == 0 || start + len != end || !white_space(cp)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

bool valid_utf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const size_t len = decode(text, i, cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::optional<std::string> stored_session_token(std::string_view stored) {
  std::string_view t = trim_white_space(stored);
  while (!t.empty() && t.front() == '"') t.remove_prefix(1);
  while (!t.empty() && t.back() == '"') t.remove_suffix(1);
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
