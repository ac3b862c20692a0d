#pragma once

#include <string_view>

namespace zelk::desktop::git_ops {

// `text` without leading and trailing Unicode white space (UTF-8).
std::string_view trim_unicode_space(std::string_view text);

// True when the text is nothing but Unicode white space (or empty).
inline bool is_blank_text(std::string_view text) { return trim_unicode_space(text).empty(); }

// Well-formed UTF-8 (no surrogates, no overlong forms).
bool is_valid_utf8(std::string_view text);

}  // namespace zelk::desktop::git_ops
