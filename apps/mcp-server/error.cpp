/*
 * Renders an error and its causes as indented text: a lone cause goes unnumbered, several are
 * numbered from 0.
 */
#include "error.hpp"

#include <fmt/format.h>

namespace zelk::mcp {
namespace {

void append_indented(std::string& out, const std::string& text, size_t indent) {
  size_t start = 0;
  bool first = true;
  while (true) {
    size_t nl = text.find('\n', start);
    std::string_view line(text.data() + start, (nl == std::string::npos ? text.size() : nl) - start);
    // The caller has already positioned the first line, so only continuation lines get the indent.
    if (!first) {
      out.push_back('\n');
      out.append(indent, ' ');
    }
    out.append(line);
    first = false;
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
}

}  // namespace

std::string Error::report() const {
  std::string out = message;
  if (causes.empty()) return out;
  out += "\n\nCaused by:";
  if (causes.size() == 1) {
    out += "\n    ";
    append_indented(out, causes[0], 4);
    return out;
  }
  for (size_t i = 0; i < causes.size(); ++i) {
    // Five columns for the number plus ": " make 7, the indent passed below.
    out += fmt::format("\n{:>5}: ", i);
    append_indented(out, causes[i], 7);
  }
  return out;
}

}  // namespace zelk::mcp
