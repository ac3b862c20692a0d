#include "unicode_space.hpp"

#include "zelk/core/utf8.hpp"

#include "text_tail.hpp"

namespace zelk::desktop::git_ops {

namespace {

bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes one scalar of valid-looking UTF-8 at s[i]; 0 length on a bad byte.
size_t decode(std::string_view s, size_t i, char32_t& out) {
  auto b = static_cast<unsigned char>(s[i]);
  size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  out = c;
  return n;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
  size_t start = 0;
  while (start < text.size()) {
    char32_t c = 0;
    size_t n = decode(text, start, c);
    if (n == 0 || !is_space(c)) break;
    start += n;
  }
  size_t end = text.size();
  while (end > start) {
    size_t lead = end - 1;
    while (lead > start && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
    char32_t c = 0;
    size_t n = decode(text, lead, c);
    if (n == 0 || lead + n != end || !is_space(c)) break;
    end = lead;
  }
  return text.substr(start, end - start);
}

bool is_valid_utf8(std::string_view text) { return core::utf8::is_valid(text); }

}  // namespace zelk::desktop::git_ops
