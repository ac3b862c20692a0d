#pragma once
// The one home of the text helpers both programs use. Strict UTF-8: validation
// with the position of the first fault, lossy decoding that replaces each
// maximal invalid subpart by U+FFFD, scalar counts and tails; and Unicode white
// space (the White_Space property) with the trims built on it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zelk::core::utf8 {

struct Fault {
  size_t valid_up_to;
  std::optional<size_t> error_len;  // nullopt: the input ends inside a sequence
  // "invalid utf-8 sequence of {} bytes from index {}" / "incomplete utf-8 byte sequence from index {}"
  std::string message() const;
};

std::optional<Fault> validate(std::string_view bytes);
inline bool is_valid(std::string_view bytes) { return !validate(bytes).has_value(); }

std::string lossy(std::string_view bytes);

// The scalar value of the well-formed sequence at `bytes[i]` and its width;
// nullopt for a malformed or cut sequence.
struct Scalar {
  char32_t value;
  size_t width;
};
std::optional<Scalar> decode_at(std::string_view bytes, size_t i);

// Number of scalar values (characters) of valid UTF-8 text.
size_t count_scalars(std::string_view text);

// The last `max_scalars` scalar values of `bytes` decoded lossily.
std::string lossy_tail(std::string_view bytes, size_t max_scalars);

// Unicode's White_Space property (tab to carriage return, space, NEL, NBSP,
// ogham space, the U+2000 spaces, line and paragraph separators, NNBSP, MMSP,
// ideographic space).
bool is_white_space(char32_t c);

// `text` without leading and trailing Unicode white space; bytes that are not
// well-formed UTF-8 are never trimmed.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// Empty, or nothing but Unicode white space.
inline bool is_blank(std::string_view text) { return trim(text).empty(); }

}  // namespace zelk::core::utf8
