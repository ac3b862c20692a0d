/*
 * Validates, repairs, decodes and trims UTF-8 held in byte strings. One checker judges the
 * sequence at an index and reports either its width or a fault; validation, repair and decoding
 * advance by that result, and trimming builds on decoding. Functions that return a view point into
 * the caller's bytes, which must outlive it.
 */
#include "zelk/core/utf8.hpp"

#include <fmt/format.h>

namespace zelk::core::utf8 {
namespace {

bool cont(unsigned char b) { return (b & 0xC0) == 0x80; }

// Width of the sequence starting at i, or the fault (no overlongs, no
// surrogates, nothing above U+10FFFF).
std::optional<Fault> check_at(std::string_view s, size_t i, size_t& width) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  // The caller must ensure i < n, since this read is not checked.
  const unsigned char first = p[i];
  auto at = [&](size_t k) -> std::optional<unsigned char> {
    if (i + k >= n) return std::nullopt;
    return p[i + k];
  };
  // No length means the input ended inside a sequence that was valid so far, so more bytes could
  // still complete it.
  auto incomplete = [&]() { return Fault{i, std::nullopt}; };
  // len is the number of bytes to skip as one fault; the byte that broke the sequence is not
  // counted, as it may start a new one.
  auto bad = [&](size_t len) { return Fault{i, len}; };
  if (first < 0x80) {
    width = 1;
    return std::nullopt;
  }
  // C0 and C1 could only begin overlong forms, so they fall through to the last return.
  if (first >= 0xC2 && first <= 0xDF) {
    auto b1 = at(1);
    if (!b1) return incomplete();
    if (!cont(*b1)) return bad(1);
    width = 2;
    return std::nullopt;
  }
  if (first >= 0xE0 && first <= 0xEF) {
    auto b1 = at(1);
    if (!b1) return incomplete();
    // The second byte's range depends on the first: below A0 after E0 is overlong, and above 9F
    // after ED is a surrogate. ED A0 80 therefore faults at length 1, and its two other bytes then
    // fault one by one.
    const bool ok = (first == 0xE0 && *b1 >= 0xA0 && *b1 <= 0xBF) ||
                    (first >= 0xE1 && first <= 0xEC && cont(*b1)) ||
                    (first == 0xED && *b1 >= 0x80 && *b1 <= 0x9F) || (first >= 0xEE && cont(*b1));
    if (!ok) return bad(1);
    auto b2 = at(2);
    if (!b2) return incomplete();
    if (!cont(*b2)) return bad(2);
    width = 3;
    return std::nullopt;
  }
  if (first >= 0xF0 && first <= 0xF4) {
    auto b1 = at(1);
    if (!b1) return incomplete();
    // F0 needs at least 90 to avoid an overlong form, and F4 at most 8F to stay within U+10FFFF.
    const bool ok = (first == 0xF0 && *b1 >= 0x90 && *b1 <= 0xBF) ||
                    (first >= 0xF1 && first <= 0xF3 && cont(*b1)) ||
                    (first == 0xF4 && *b1 >= 0x80 && *b1 <= 0x8F);
    if (!ok) return bad(1);
    auto b2 = at(2);
    if (!b2) return incomplete();
    if (!cont(*b2)) return bad(2);
    auto b3 = at(3);
    if (!b3) return incomplete();
    if (!cont(*b3)) return bad(3);
    width = 4;
    return std::nullopt;
  }
  return bad(1);
}

}  // namespace

std::string Fault::message() const {
  if (error_len) return fmt::format("invalid utf-8 sequence of {} bytes from index {}", *error_len, valid_up_to);
  return fmt::format("incomplete utf-8 byte sequence from index {}", valid_up_to);
}

std::optional<Fault> validate(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    size_t width = 0;
    if (auto f = check_at(bytes, i, width)) return f;
    i += width;
  }
  return std::nullopt;
}

std::string lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  size_t clean_from = 0;  // start of the current run of valid bytes, copied in one go
  while (i < bytes.size()) {
    size_t width = 0;
    if (auto f = check_at(bytes, i, width)) {
      out.append(bytes.substr(clean_from, i - clean_from));
      out += "\xEF\xBF\xBD";
      // An incomplete sequence has no length and runs to the end of the input, so one replacement
      // covers all that is left.
      i += f->error_len.value_or(bytes.size() - i);
      clean_from = i;
      continue;
    }
    i += width;
  }
  out.append(bytes.substr(clean_from));
  return out;
}

std::optional<Scalar> decode_at(std::string_view bytes, size_t i) {
  if (i >= bytes.size()) return std::nullopt;
  size_t width = 0;
  if (check_at(bytes, i, width)) return std::nullopt;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + i;
  // The masks strip the length marker from the first byte, and each later byte adds 6 bits: E2 80
  // AF gives 2, 0 and 2F, which is U+202F.
  char32_t c = width == 1 ? p[0] : width == 2 ? (p[0] & 0x1F) : width == 3 ? (p[0] & 0x0F) : (p[0] & 0x07);
  for (size_t k = 1; k < width; ++k) c = (c << 6) | (p[k] & 0x3F);
  return Scalar{c, width};
}

// Counts the bytes that are not continuation bytes, which equals the number of scalars only when
// the text is valid.
size_t count_scalars(std::string_view text) {
  size_t n = 0;
  for (const unsigned char c : text) n += cont(c) ? 0 : 1;
  return n;
}

std::string lossy_tail(std::string_view bytes, size_t max_scalars) {
  // Repair comes first so that stepping back over continuation bytes lands on the start of a
  // scalar. Each replacement character counts towards max_scalars.
  std::string text = lossy(bytes);
  size_t count = 0;
  size_t pos = text.size();
  while (pos > 0 && count < max_scalars) {
    --pos;
    while (pos > 0 && cont(static_cast<unsigned char>(text[pos]))) --pos;
    ++count;
  }
  return text.substr(pos);
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_start(std::string_view text) {
  size_t start = 0;
  while (start < text.size()) {
    auto s = decode_at(text, start);
    if (!s || !is_white_space(s->value)) break;
    start += s->width;
  }
  return text.substr(start);
}

std::string_view trim_end(std::string_view text) {
  size_t end = text.size();
  while (end > 0) {
    size_t lead = end - 1;
    while (lead > 0 && cont(static_cast<unsigned char>(text[lead])) && end - lead < 4) --lead;
    auto s = decode_at(text, lead);
    // The scalar must end exactly at end. For a space followed by a stray A0, the lead found is
    // the space with width 1, which stops short of end, so both bytes stay.
    if (!s || lead + s->width != end || !is_white_space(s->value)) break;
    end = lead;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

}  // namespace zelk::core::utf8
