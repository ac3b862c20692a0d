#include "hooks/output_tail.hpp"

#include "zelk/core/utf8.hpp"

namespace zelk::desktop::hooks {

std::string hook_output_tail(std::string_view bytes) {
  const std::string text = core::utf8::lossy(bytes);
  size_t chars = 0;
  for (const unsigned char c : text) chars += (c & 0xC0) != 0x80 ? 1 : 0;
  if (chars <= kTailChars) return text;
  size_t drop = chars - kTailChars;
  size_t i = 0;
  for (; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (drop == 0) break;
      --drop;
    }
  }
  return text.substr(i);
}

}  // namespace zelk::desktop::hooks
