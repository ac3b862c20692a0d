#include "zelk/core/glob.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <utility>

namespace zelk::core {

namespace {
constexpr const char* kErrWildcards = "wildcards are either regular `*` or recursive `**`";
constexpr const char* kErrRecursive = "recursive wildcards must form a single path component";
constexpr const char* kErrRange = "invalid range pattern";

// Decodes UTF-8 into code points; invalid bytes map to themselves so that any
// byte string still matches literally.
std::u32string decode(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) {
      out.push_back(0xDC00u + c);  // lone byte, kept distinct from real characters
      ++i;
      continue;
    }
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    bool ok = true;
    for (size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc >> 6) != 2) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (!ok) {
      out.push_back(0xDC00u + c);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += len;
  }
  return out;
}
}  // namespace

struct GlobPattern::Token {
  enum Kind { Char, AnyChar, AnySequence, AnyRecursive, Class } kind = Char;
  char32_t ch = 0;
  bool negated = false;
  std::vector<std::pair<char32_t, char32_t>> ranges;

  bool class_matches(char32_t c) const {
    bool hit = false;
    for (const auto& [lo, hi] : ranges) {
      if (c >= lo && c <= hi) {
        hit = true;
        break;
      }
    }
    return hit != negated;
  }
};

GlobPattern::GlobPattern(const GlobPattern&) = default;
GlobPattern::GlobPattern(GlobPattern&&) noexcept = default;
GlobPattern& GlobPattern::operator=(const GlobPattern&) = default;
GlobPattern& GlobPattern::operator=(GlobPattern&&) noexcept = default;
GlobPattern::~GlobPattern() = default;

std::string GlobError::message() const { return fmt::format("pattern syntax error near position {}: {}", pos, reason); }

std::expected<GlobPattern, GlobError> GlobPattern::compile(std::string_view pattern) {
  GlobPattern out;
  out.text_ = std::string(pattern);
  const std::string_view p = pattern;
  size_t i = 0;
  while (i < p.size()) {
    const char c = p[i];
    if (c == '*') {
      size_t run = 0;
      while (i + run < p.size() && p[i + run] == '*') ++run;
      if (run > 2) return std::unexpected(GlobError{i + 2, kErrWildcards});
      if (run == 1) {
        out.tokens_.push_back(Token{Token::AnySequence});
        i += 1;
        continue;
      }
      const bool starts_component = i == 0 || p[i - 1] == '/';
      const bool ends_component = i + 2 == p.size() || p[i + 2] == '/';
      if (!starts_component || !ends_component) return std::unexpected(GlobError{i, kErrRecursive});
      // `**/**/` collapses to one; the separator after `**` belongs to it.
      if (out.tokens_.empty() || out.tokens_.back().kind != Token::AnyRecursive) {
        out.tokens_.push_back(Token{Token::AnyRecursive});
      }
      i += 2;
      if (i < p.size()) ++i;  // the '/'
      continue;
    }
    if (c == '?') {
      out.tokens_.push_back(Token{Token::AnyChar});
      ++i;
      continue;
    }
    if (c == '[') {
      size_t j = i + 1;
      Token t{Token::Class};
      if (j < p.size() && p[j] == '!') {
        t.negated = true;
        ++j;
      }
      // A ']' right after the opening is a literal member.
      size_t close = std::string_view::npos;
      for (size_t k = j + 1; k < p.size(); ++k) {
        if (p[k] == ']') {
          close = k;
          break;
        }
      }
      if (j >= p.size() || close == std::string_view::npos) return std::unexpected(GlobError{i, kErrRange});
      const std::u32string body = decode(p.substr(j, close - j));
      for (size_t k = 0; k < body.size(); ++k) {
        if (k + 2 < body.size() && body[k + 1] == U'-') {
          if (body[k] > body[k + 2]) return std::unexpected(GlobError{i, kErrRange});
          t.ranges.emplace_back(body[k], body[k + 2]);
          k += 2;
        } else {
          t.ranges.emplace_back(body[k], body[k]);
        }
      }
      out.tokens_.push_back(std::move(t));
      i = close + 1;
      continue;
    }
    // A literal: one code point.
    const auto uc = static_cast<unsigned char>(c);
    size_t len = uc < 0x80 ? 1 : (uc >> 5) == 6 ? 2 : (uc >> 4) == 14 ? 3 : (uc >> 3) == 30 ? 4 : 1;
    if (i + len > p.size()) len = 1;
    for (char32_t cp : decode(p.substr(i, len))) {
      Token t{Token::Char};
      t.ch = cp;
      out.tokens_.push_back(std::move(t));
    }
    i += len;
  }
  return out;
}

bool GlobPattern::matches(std::string_view path) const {
  const std::u32string s = decode(path);
  const size_t n = tokens_.size();
  const size_t m = s.size();
  // reach[j]: the text prefix of length j can be matched by the tokens seen so far.
  std::vector<uint8_t> reach(m + 1, 0), next(m + 1, 0);
  reach[0] = 1;
  for (size_t ti = 0; ti < n; ++ti) {
    const Token& t = tokens_[ti];
    std::fill(next.begin(), next.end(), 0);
    switch (t.kind) {
      case Token::Char:
      case Token::AnyChar:
      case Token::Class:
        for (size_t j = 0; j < m; ++j) {
          if (!reach[j]) continue;
          const char32_t c = s[j];
          const bool ok = t.kind == Token::AnyChar ? true : t.kind == Token::Char ? c == t.ch : t.class_matches(c);
          if (ok) next[j + 1] = 1;
        }
        break;
      case Token::AnySequence: {
        bool on = false;
        for (size_t j = 0; j <= m; ++j) {
          on = on || reach[j];
          next[j] = on;
        }
        break;
      }
      case Token::AnyRecursive: {
        const bool last = ti + 1 == n;
        bool on = false;
        for (size_t j = 0; j <= m; ++j) {
          // Starts only on a component boundary.
          if (reach[j] && (j == 0 || s[j - 1] == U'/')) on = true;
          if (!on) continue;
          // A trailing `**` takes everything; otherwise the rest starts a new component.
          if (last || j == 0 || s[j - 1] == U'/') next[j] = 1;
          if (reach[j] && (j == 0 || s[j - 1] == U'/')) next[j] = 1;
        }
        break;
      }
    }
    std::swap(reach, next);
  }
  return reach[m] != 0;
}

}  // namespace zelk::core
