#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zelk::shell {

struct CspDirective {
  std::string name;
  std::vector<std::string> sources;
};

// Directives in order, each "name src src", joined by "; ".
std::string csp_text(const std::vector<CspDirective>& directives);

// A copy of the policy with `extra` appended to the sources of `directive`; a missing
// directive is added at the end.
std::vector<CspDirective> csp_with_sources(std::vector<CspDirective> directives, std::string_view directive,
                                           const std::vector<std::string>& extra);

}  // namespace zelk::shell
