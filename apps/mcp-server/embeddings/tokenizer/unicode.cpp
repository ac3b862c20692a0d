/*
 * Converts between UTF-8 bytes and code points, classifies characters and applies lower-casing and
 * normalisation forms. `decode` walks the text through `char_at`, and `encode` builds it back
 * through `append_utf8`. Neither direction throws on malformed text: a bad byte turns into U+FFFD,
 * so a round trip can lengthen such input. The functions share no state.
 */
#include "embeddings/tokenizer/unicode.hpp"

#include <utf8proc.h>

#include <cstdlib>

#include "zelk/core/utf8.hpp"

namespace zelk::mcp::tok {

char32_t char_at(std::string_view s, size_t pos, size_t& width) {
  utf8proc_int32_t cp = 0;
  // Passing the remaining length makes a sequence cut off by the end of the view an error, not a
  // read past it.
  utf8proc_ssize_t n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data()) + pos,
                                        static_cast<utf8proc_ssize_t>(s.size() - pos), &cp);
  // A width of 1 keeps callers' loops advancing: "a", 0xFF, "b" decodes to a, U+FFFD, b.
  if (n <= 0) {
    width = 1;
    return 0xFFFD;
  }
  width = static_cast<size_t>(n);
  return static_cast<char32_t>(cp);
}

CodePoints decode(std::string_view s) {
  CodePoints out;
  // A code point takes at least one byte, so the byte count is an upper bound and the loop never
  // reallocates.
  out.reserve(s.size());
  for (size_t pos = 0, width = 0; pos < s.size(); pos += width) out.push_back(char_at(s, pos, width));
  return out;
}

void append_utf8(std::string& out, char32_t cp) {
  // Four bytes is the longest UTF-8 form. For a value above U+10FFFF the encoder returns 0 and
  // nothing is appended.
  utf8proc_uint8_t buf[4];
  auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp), buf);
  out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
}

std::string encode(const CodePoints& cps) {
  std::string out;
  out.reserve(cps.size());
  for (char32_t c : cps) append_utf8(out, c);
  return out;
}

namespace {
utf8proc_category_t cat(char32_t c) { return utf8proc_category(static_cast<utf8proc_int32_t>(c)); }
}  // namespace

bool is_whitespace(char32_t c) { return core::utf8::is_white_space(c); }

// Tab, CR and LF are category Cc and match here as well as in `is_whitespace`, so a caller that
// treats them as spaces must test for whitespace first. Unassigned code points (Cn) match too.
bool is_other(char32_t c) {
  switch (cat(c)) {
    case UTF8PROC_CATEGORY_CC: case UTF8PROC_CATEGORY_CF: case UTF8PROC_CATEGORY_CS: case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_CN:
      return true;
    default:
      return false;
  }
}

// Symbols are not category P: `$` and `+` fail here but pass `is_ascii_punctuation`.
bool is_punctuation(char32_t c) {
  switch (cat(c)) {
    case UTF8PROC_CATEGORY_PC: case UTF8PROC_CATEGORY_PD: case UTF8PROC_CATEGORY_PS: case UTF8PROC_CATEGORY_PE:
    case UTF8PROC_CATEGORY_PI: case UTF8PROC_CATEGORY_PF: case UTF8PROC_CATEGORY_PO:
      return true;
    default:
      return false;
  }
}

bool is_ascii_punctuation(char32_t c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

bool is_mark_nonspacing(char32_t c) { return cat(c) == UTF8PROC_CATEGORY_MN; }

bool is_numeric(char32_t c) {
  auto k = cat(c);
  return k == UTF8PROC_CATEGORY_ND || k == UTF8PROC_CATEGORY_NL || k == UTF8PROC_CATEGORY_NO;
}

// Covers ideograph ranges only; kana such as U+3042 and Hangul such as U+AC00 return false.
bool is_chinese_char(char32_t c) {
  return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x20000 && c <= 0x2A6DF) ||
         (c >= 0x2A700 && c <= 0x2B73F) || (c >= 0x2B740 && c <= 0x2B81F) || (c >= 0x2B920 && c <= 0x2CEAF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x2F800 && c <= 0x2FA1F);
}

void append_lower(CodePoints& out, char32_t c) {
  // The one unconditional multi-character lower-case mapping.
  if (c == 0x130) {
    out.push_back(U'i');
    out.push_back(0x307);
    return;
  }
  // The mapping sees one character without its neighbours, so a capital sigma becomes U+03C3 even
  // at the end of a word.
  out.push_back(static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))));
}

std::string normalize(std::string_view s, Form form) {
  int opts = UTF8PROC_STABLE;
  switch (form) {
    case Form::NFC: opts |= UTF8PROC_COMPOSE; break;
    case Form::NFD: opts |= UTF8PROC_DECOMPOSE; break;
    case Form::NFKC: opts |= UTF8PROC_COMPOSE | UTF8PROC_COMPAT; break;
    case Form::NFKD: opts |= UTF8PROC_DECOMPOSE | UTF8PROC_COMPAT; break;
  }
  utf8proc_uint8_t* out = nullptr;
  auto n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(s.data()), static_cast<utf8proc_ssize_t>(s.size()),
                        &out, static_cast<utf8proc_option_t>(opts));
  // utf8proc rejects invalid UTF-8, and then the text is returned unnormalised. The output pointer
  // is null in that case, so there is nothing to free.
  if (n < 0 || !out) return std::string(s);
  std::string result(reinterpret_cast<const char*>(out), static_cast<size_t>(n));
  // utf8proc_map allocates the buffer with malloc and leaves it to the caller.
  std::free(out);
  return result;
}

}  // namespace zelk::mcp::tok
