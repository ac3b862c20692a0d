/*
 * Walks the top level of a JSON object with one forward cursor: key, colon, value, comma, until a
 * key matches. Nested values are passed over by bracket depth and not parsed. The result is a view
 * into the caller's text, so it must not outlive that text. Grammar is barely checked here, hence
 * the need for input already accepted elsewhere.
 */
#include "util/member_text.hpp"

#include "util/json_nesting.hpp"

#include <nlohmann/json.hpp>

namespace zelk::mcp {
namespace {

class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {
    if (s_.starts_with("\xEF\xBB\xBF")) i_ = 3;  // the reader passes over a byte-order mark too
  }
  void skip_space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  bool take(char c) {
    skip_space();
    if (i_ >= s_.size() || s_[i_] != c) return false;
    ++i_;
    return true;
  }
  bool peek(char c) {
    skip_space();
    return i_ < s_.size() && s_[i_] == c;
  }
  // One value, from its first byte to its last.
  std::optional<std::string_view> value() {
    skip_space();
    if (i_ >= s_.size()) return std::nullopt;
    const size_t start = i_;
    const char c = s_[i_];
    if (c == '"') {
      if (!skip_string()) return std::nullopt;
    } else if (c == '{' || c == '[') {
      JsonNesting nesting;
      long depth = 0;
      // The opening bracket must be stepped before depth is tested, as depth starts at 0. For
      // `[1,"]"]` depth goes to 1, ignores the quoted bracket, and returns to 0 at the last byte.
      do {
        depth += nesting.step(s_[i_++]);
      } while (depth > 0 && i_ < s_.size());
      if (depth != 0) return std::nullopt;
    } else {
      while (i_ < s_.size() && std::string_view(",}] \t\r\n").find(s_[i_]) == std::string_view::npos) ++i_;
    }
    return s_.substr(start, i_ - start);
  }

 private:
  bool skip_string() {
    for (++i_; i_ < s_.size(); ++i_) {
      // Skips the escaped byte too, so `\"` does not end the string.
      if (s_[i_] == '\\') ++i_;
      else if (s_[i_] == '"') {
        ++i_;
        return true;
      }
    }
    return false;
  }

  std::string_view s_;
  size_t i_ = 0;
};

// Whether a key's string literal spells `key`; escapes are decoded only when there are any.
bool spells(std::string_view literal, std::string_view key) {
  // Strips both quotes; the caller has checked that the literal has at least two bytes.
  const std::string_view inner = literal.substr(1, literal.size() - 2);
  if (inner.find('\\') == std::string_view::npos) return inner == key;
  const auto decoded = nlohmann::json::parse(literal, nullptr, false);
  return decoded.is_string() && decoded.get_ref<const std::string&>() == key;
}

}  // namespace

std::optional<std::string_view> member_text(std::string_view json_text, std::string_view key) {
  Scanner scan(json_text);
  if (!scan.take('{')) return std::nullopt;
  if (scan.peek('}')) return std::nullopt;
  do {
    auto name = scan.value();
    if (!name || name->size() < 2 || name->front() != '"' || !scan.take(':')) return std::nullopt;
    auto text = scan.value();
    // A value is empty when a delimiter comes at once, as in `{"a":,}`.
    if (!text || text->empty()) return std::nullopt;
    if (spells(*name, key)) return text;
  } while (scan.take(','));
  return std::nullopt;
}

}  // namespace zelk::mcp
