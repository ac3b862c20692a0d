#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zelk::desktop::conflict {

// A path of 2 to 17 `/`-separated segments ending in one of the listed
// extensions, with a word boundary on both sides.
inline constexpr std::string_view PATH_REGEX =
    R"(\b(?P<path>[A-Za-z0-9_.\-]{1,64}(?:/[A-Za-z0-9_.\-]{1,64}){1,16}\.(?:ts|tsx|js|jsx|mjs|cjs|rs|py|pyi|go|sql|md|toml|json|yaml|yml|css|scss|html))\b)";

// The distinct paths a prompt names, in ascending byte order.
std::vector<std::string> extract_prompt_paths(std::string_view prompt);

// The expression actually run by RE2: PATH_REGEX with its two `\b` spelled out
// over Unicode word characters (RE2's own `\b` only knows ASCII).
const std::string& path_search_pattern();

}  // namespace zelk::desktop::conflict
