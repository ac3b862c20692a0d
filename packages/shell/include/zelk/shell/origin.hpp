#pragma once

#include <string>
#include <string_view>

namespace zelk::shell {

// The origin ("scheme://host[:port]") of an address, lower-cased; empty when it has none.
std::string origin_of(std::string_view uri);

}  // namespace zelk::shell
