#pragma once
// Strict UTF-8 validation with the position and length of the first fault.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zelk::mcp::utf8 {

struct Fault {
  size_t valid_up_to;
  std::optional<size_t> error_len;  // nullopt: the input ends inside a sequence
  std::string message() const;
};

std::optional<Fault> validate(std::string_view bytes);
inline bool is_valid(std::string_view bytes) { return !validate(bytes).has_value(); }

// Replaces every invalid sequence by U+FFFD.
std::string lossy(std::string_view bytes);

}  // namespace zelk::mcp::utf8
