#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace zelk::mcp {

// The first `max_chars` characters of `text`, never a character cut in half, with "…" after
// a cut: for quoting what a peer sent without echoing all of it. A byte that is not UTF-8
// counts as one character and is kept as it is.
std::string text_head(std::string_view text, size_t max_chars);

}  // namespace zelk::mcp
