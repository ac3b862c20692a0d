#include "zelk/core/glob.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "zelk/core/utf8.hpp"

namespace zelk::core {

namespace {
constexpr const char* kErrWildcards = "wildcards are either regular `*` or recursive `**`";
constexpr const char* kErrRecursive = "recursive wildcards must form a single path component";
constexpr const char* kErrRange = "invalid range pattern";

// Pattern and path are decoded alike, each as a whole: well-formed UTF-8 into
// scalar values, every other byte into U+DC00 + byte (U+DC80..U+DCFF, surrogates,
// which well-formed text never decodes to). So any byte string matches itself.
// `offsets`, when asked for, gets the byte offset of each char, then the total length.
std::u32string decode(std::string_view s, std::vector<size_t>* offsets = nullptr) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (offsets) offsets->push_back(i);
    if (auto scalar = utf8::decode_at(s, i)) {
      out.push_back(scalar->value);
      i += scalar->width;
    } else {
      out.push_back(0xDC00u + static_cast<unsigned char>(s[i]));
      ++i;
    }
  }
  if (offsets) offsets->push_back(s.size());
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
  std::vector<size_t> offsets;
  const std::u32string p = decode(pattern, &offsets);
  // Errors name byte offsets in the pattern.
  auto error = [&](size_t at, const char* reason) { return std::unexpected(GlobError{offsets[at], reason}); };
  size_t i = 0;
  while (i < p.size()) {
    const char32_t c = p[i];
    if (c == U'*') {
      size_t run = 0;
      while (i + run < p.size() && p[i + run] == U'*') ++run;
      if (run > 2) return error(i + 2, kErrWildcards);
      if (run == 1) {
        out.tokens_.push_back(Token{Token::AnySequence});
        i += 1;
        continue;
      }
      const bool starts_component = i == 0 || p[i - 1] == U'/';
      const bool ends_component = i + 2 == p.size() || p[i + 2] == U'/';
      if (!starts_component || !ends_component) return error(i, kErrRecursive);
      // `**/**/` collapses to one; the separator after `**` belongs to it.
      if (out.tokens_.empty() || out.tokens_.back().kind != Token::AnyRecursive) {
        out.tokens_.push_back(Token{Token::AnyRecursive});
      }
      i += 2;
      if (i < p.size()) ++i;  // the '/'
      continue;
    }
    if (c == U'?') {
      out.tokens_.push_back(Token{Token::AnyChar});
      ++i;
      continue;
    }
    if (c == U'[') {
      size_t j = i + 1;
      Token t{Token::Class};
      if (j < p.size() && p[j] == U'!') {
        t.negated = true;
        ++j;
      }
      // A ']' right after the opening is a literal member.
      size_t close = std::u32string::npos;
      for (size_t k = j + 1; k < p.size(); ++k) {
        if (p[k] == U']') {
          close = k;
          break;
        }
      }
      if (j >= p.size() || close == std::u32string::npos) return error(i, kErrRange);
      for (size_t k = j; k < close; ++k) {
        if (k + 2 < close && p[k + 1] == U'-') {
          if (p[k] > p[k + 2]) return error(i, kErrRange);
          t.ranges.emplace_back(p[k], p[k + 2]);
          k += 2;
        } else {
          t.ranges.emplace_back(p[k], p[k]);
        }
      }
      out.tokens_.push_back(std::move(t));
      i = close + 1;
      continue;
    }
    Token t{Token::Char};
    t.ch = c;
    out.tokens_.push_back(std::move(t));
    ++i;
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
