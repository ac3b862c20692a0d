/*
 * Reduces an address to its lower-case scheme, host and port, or to nothing when no scheme
 * precedes a `://`.
 */
#include "zelk/shell/origin.hpp"

#include <algorithm>
#include <cctype>

namespace zelk::shell {

std::string origin_of(std::string_view uri) {
  auto sep = uri.find("://");
  if (sep == std::string_view::npos || sep == 0) return {};
  auto rest = uri.substr(sep + 3);
  auto end = rest.find_first_of("/?#");
  // Without a delimiter, end is npos and substr takes the whole rest.
  auto authority = rest.substr(0, end);
  // Credentials never belong to an origin.
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  std::string out(uri.substr(0, sep + 3));
  out += authority;
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

}  // namespace zelk::shell
