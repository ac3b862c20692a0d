/*
 * Turns a millisecond time that core::datetime_in_range() rejects into a Validation error naming
 * its source, so column created_at of table tasks gives the field "tasks.created_at".
 */
#include "ipc/stored_time.hpp"

#include <fmt/format.h>

#include "zelk/core/time.hpp"

namespace zelk::desktop {

std::expected<void, CommandError> check_stored_time(std::string_view table, std::string_view column, int64_t ms) {
  if (core::datetime_in_range(ms)) return {};
  return std::unexpected(CommandError::validation(fmt::format("{}.{}", table, column),
                                                  fmt::format("{} out of range in {}: {}", column, table, ms)));
}

}  // namespace zelk::desktop
