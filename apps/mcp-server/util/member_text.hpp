#pragma once
#include <optional>
#include <string_view>

namespace zelk::mcp {

// The text of member `key` of the object that `json_text` holds, exactly as it stands there
// (a number's own digits, which a parsed double may not keep). `json_text` must be one object
// that the bounded reader accepted, so that the key appears at most once; anything else, or
// no such member, gives nullopt.
std::optional<std::string_view> member_text(std::string_view json_text, std::string_view key);

}  // namespace zelk::mcp
