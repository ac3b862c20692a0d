#pragma once
// Strict UTF-8: validation with the position of the first fault, and lossy
// decoding that replaces each maximal invalid subpart by U+FFFD.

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

}  // namespace zelk::core::utf8
