#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "ipc/args.hpp"

namespace zelk::desktop::cost {

// The window of both cost commands.
enum class TimeRange { Last7Days, Last30Days, Last90Days, AllTime };

// "last7_days", "last30_days", "last90_days", "all_time".
std::string_view time_range_name(TimeRange r);

// Lower bound (inclusive) of recorded_at for the range, given the current time.
int64_t since_ms(TimeRange r, int64_t now_ms);

}  // namespace zelk::desktop::cost

namespace zelk::desktop {

template <>
struct Decode<cost::TimeRange> {
  static std::expected<cost::TimeRange, std::string> decode(const ArgValue& v);
};

}  // namespace zelk::desktop
