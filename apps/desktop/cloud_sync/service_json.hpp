#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zelk::desktop::cloud_sync {

// A JSON object the cloud service sent, read by the strict reader: one value
// with nothing but white space after it, no NUL byte, nesting within the
// reader's limit, and no key given twice in any object (the error names the
// first repeated member, e.g. "duplicate field at /rows"). Anything but an
// object is refused too. Bodies are bounded by the HTTP client's response limit.
std::expected<nlohmann::ordered_json, std::string> read_service_object(std::string_view text);

}  // namespace zelk::desktop::cloud_sync
