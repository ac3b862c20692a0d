#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zelk::shell {

// Content type of an embedded file: by extension for pages, scripts and stylesheets (a module
// script must carry a script type or the web view refuses it), otherwise by the content's
// signature, falling back to "application/octet-stream".
std::string mime_for(std::string_view key, std::span<const std::uint8_t> content);

}  // namespace zelk::shell
