#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zelk::desktop::platform {

// Copy of `text` with every model-provider key replaced by its label
// ("[REDACTED:anthropic]" ...). Patterns apply one after the other, the more
// specific prefixes first so that a generic `sk-` never eats a vendor key.
std::string redact(std::string_view text);

// Every string of a JSON value (object keys included) passed through redact.
nlohmann::json redact_json(const nlohmann::json& value);

}  // namespace zelk::desktop::platform
