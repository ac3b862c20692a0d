/*
 * Turns a list of CSP directives into the policy's text and adds sources to one of them, giving
 * back the changed list.
 */
#include "zelk/shell/csp.hpp"

#include <algorithm>

namespace zelk::shell {

std::string csp_text(const std::vector<CspDirective>& directives) {
  std::string out;
  for (const auto& d : directives) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const auto& s : d.sources) {
      out += ' ';
      out += s;
    }
  }
  return out;
}

// Extends the first directive of that name, or appends a new one. Empty `extra` changes nothing,
// so no directive without sources is added.
std::vector<CspDirective> csp_with_sources(std::vector<CspDirective> directives, std::string_view directive,
                                           const std::vector<std::string>& extra) {
  if (extra.empty()) return directives;
  auto it = std::find_if(directives.begin(), directives.end(), [&](const CspDirective& d) { return d.name == directive; });
  if (it == directives.end()) {
    directives.push_back({std::string(directive), extra});
  } else {
    it->sources.insert(it->sources.end(), extra.begin(), extra.end());
  }
  return directives;
}

}  // namespace zelk::shell
