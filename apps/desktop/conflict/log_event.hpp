#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace zelk::desktop::conflict {

enum class LogLevel { Debug, Info, Warn };

// One structured event: a target (module path), a message and its fields. Goes to
// the process's default logger as `{target} {message} {fields as JSON}`; nothing
// is written when logging is off or the level is filtered out.
void log_event(LogLevel level, std::string_view target, std::string_view message,
               const nlohmann::ordered_json& fields);

}  // namespace zelk::desktop::conflict
