#pragma once

#include <string>
#include <string_view>

namespace zelk::shell {

// The scheme the application's own pages are served under.
inline constexpr std::string_view kAppScheme = "zelk";

// The origin ("scheme://host[:port]") of an address, lower-cased; empty when it has none.
// http, https and the application's scheme are read as a browser reads http: '\' ends the
// authority like '/', the host follows the last '@', a default port is dropped, the host is
// percent-decoded and IPv4 and IPv6 literals take their usual form; an address of the
// application's scheme whose authority holds a '\' or a '%', or would read otherwise
// without those rules, has none.
// Other schemes keep the authority up to '/', '?' or '#'.
std::string origin_of(std::string_view uri);

}  // namespace zelk::shell
