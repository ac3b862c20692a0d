#pragma once

#include <expected>
#include <string_view>

#include "ipc/command_error.hpp"

namespace zelk::desktop {

class CommandTable;

// settings_get, settings_set.
void register_settings_commands(CommandTable& table);

// The check settings_set applies before storing `value` (JSON text) under `key`.
std::expected<void, CommandError> validate_setting(std::string_view key, std::string_view value);

}  // namespace zelk::desktop
