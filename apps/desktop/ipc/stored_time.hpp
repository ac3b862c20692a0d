#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "ipc/command_error.hpp"

namespace zelk::desktop {

// A stored time that a record shows as a date-time must lie in the span those cover
// (years -9999 to 9999); rows can arrive from outside (cloud sync), so readers check.
// Validation of `{table}.{column}`: "{column} out of range in {table}: {ms}".
std::expected<void, CommandError> check_stored_time(std::string_view table, std::string_view column, int64_t ms);

}  // namespace zelk::desktop
