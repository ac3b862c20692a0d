#pragma once

#include <expected>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ipc/command_error.hpp"

namespace zelk::desktop {

class CommandTable;

// telemetry_set_opt_in, telemetry_queue_size, telemetry_capture.
void register_telemetry_commands(CommandTable& table);

inline constexpr size_t kEventNameMaxBytes = 200;
inline constexpr size_t kPropertiesMaxBytes = 65'536;

// The checks telemetry_capture applies before queueing.
std::expected<void, CommandError> validate_capture(std::string_view event, const nlohmann::json& properties);

}  // namespace zelk::desktop
