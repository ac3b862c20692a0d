#pragma once

#include <string>
#include <string_view>

namespace zelk::desktop::conflict {

// Decodes bytes as UTF-8, replacing each maximal invalid subpart by U+FFFD
// (the usual substitution rule, so the output matches other lossy decoders).
std::string utf8_lossy(std::string_view bytes);

}  // namespace zelk::desktop::conflict
