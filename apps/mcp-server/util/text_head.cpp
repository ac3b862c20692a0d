/*
 * Steps by whole UTF-8 scalars to find the byte offset of the cut.
 */
#include "util/text_head.hpp"

#include "zelk/core/utf8.hpp"

namespace zelk::mcp {

std::string text_head(std::string_view text, size_t max_chars) {
  size_t at = 0;
  for (size_t n = 0; n < max_chars && at < text.size(); ++n) {
    auto scalar = core::utf8::decode_at(text, at);
    at += scalar ? scalar->width : 1;
  }
  // Text of exactly `max_chars` characters returns here, without an ellipsis.
  if (at >= text.size()) return std::string(text);
  return std::string(text.substr(0, at)) + "\u2026";
}

}  // namespace zelk::mcp
