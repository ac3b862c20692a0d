#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zelk::desktop::hooks {

inline constexpr size_t kTailChars = 1024;

// The last 1024 characters of one output stream, decoded as UTF-8 with every
// invalid sequence replaced by U+FFFD.
std::string hook_output_tail(std::string_view bytes);

}  // namespace zelk::desktop::hooks
