// The UTF-8 helpers over any bytes: validation, lossy decoding, scalar steps, tails and
// the Unicode white-space trims agree with each other, and decoding then encoding the
// scalars gives back the (lossy) text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "zelk/core/utf8.hpp"
#include "zelk/testing/fuzz_check.hpp"

namespace utf8 = zelk::core::utf8;

namespace {

using zelk::testing::fuzz::check;

std::string encode(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

bool is_substring_at(std::string_view whole, std::string_view part) {
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const auto fault = utf8::validate(bytes);
  const std::string text = utf8::lossy(bytes);
  check(utf8::is_valid(text));
  check(fault.has_value() == (text != bytes));
  if (fault) {
    check(fault->valid_up_to < size);
    check(utf8::is_valid(bytes.substr(0, fault->valid_up_to)));
    if (fault->error_len) {
      check(*fault->error_len >= 1 && *fault->error_len <= 3 && fault->valid_up_to + *fault->error_len <= size);
    } else {
      // Cut short: the rest is the start of one sequence.
      check(size - fault->valid_up_to <= 3);
    }
    check(!fault->message().empty());
    check(text.starts_with(bytes.substr(0, fault->valid_up_to)));
  }

  // Stepping through the scalars and encoding them again gives the same text.
  std::string rebuilt;
  size_t scalars = 0;
  for (size_t i = 0; i < text.size();) {
    const auto s = utf8::decode_at(text, i);
    check(s.has_value() && s->width >= 1 && s->width <= 4);
    check(s->value <= 0x10FFFF && !(s->value >= 0xD800 && s->value <= 0xDFFF));
    rebuilt += encode(s->value);
    i += s->width;
    ++scalars;
  }
  check(rebuilt == text);
  check(utf8::count_scalars(text) == scalars);
  check(!utf8::decode_at(text, text.size()));

  // Tails are suffixes of the lossy text with at most the asked count.
  for (size_t n : {size_t{0}, size_t{1}, size_t{7}, scalars}) {
    const std::string tail = utf8::lossy_tail(bytes, n);
    check(text.ends_with(tail));
    check(utf8::count_scalars(tail) == std::min(n, scalars));
  }

  // Trims take white space off the ends only, and only whole white-space scalars.
  for (std::string_view t : {std::string_view(bytes), std::string_view(text)}) {
    const auto trimmed = utf8::trim(t);
    check(is_substring_at(t, trimmed));
    check(utf8::trim(trimmed) == trimmed);
    check(utf8::is_blank(t) == trimmed.empty());
    const auto start = utf8::trim_start(t);
    check(start.data() + start.size() == t.data() + t.size());
    if (!start.empty()) {
      const auto first = utf8::decode_at(start, 0);
      check(!first || !utf8::is_white_space(first->value));
    }
    const auto end = utf8::trim_end(t);
    check(end.data() == t.data());
    const auto removed = t.substr(end.size());
    for (size_t k = 0; k < removed.size();) {
      const auto s = utf8::decode_at(removed, k);
      check(s && utf8::is_white_space(s->value));
      k += s->width;
    }
  }
  return 0;
}
