/*
 * Maps the time ranges to their wire names, to the lower bound used by the cost queries, and back
 * from a command argument.
 */
#include "cost/time_range.hpp"

#include <array>

namespace zelk::desktop::cost {

namespace {

// Same order as the TimeRange enumerators, since naming and decoding both cast by index.
constexpr std::array<std::string_view, 4> kNames = {"last7_days", "last30_days", "last90_days", "all_time"};
constexpr int64_t kDayMs = 86'400'000;

}  // namespace

std::string_view time_range_name(TimeRange r) { return kNames[static_cast<std::size_t>(r)]; }

// Days are a fixed 24 hours: Last7Days subtracts 604'800'000 ms. AllTime gives 0, the epoch.
int64_t since_ms(TimeRange r, int64_t now_ms) {
  switch (r) {
    case TimeRange::Last7Days:
      return now_ms - 7 * kDayMs;
    case TimeRange::Last30Days:
      return now_ms - 30 * kDayMs;
    case TimeRange::Last90Days:
      return now_ms - 90 * kDayMs;
    case TimeRange::AllTime:
      break;
  }
  return 0;
}

}  // namespace zelk::desktop::cost

namespace zelk::desktop {

std::expected<cost::TimeRange, std::string> Decode<cost::TimeRange>::decode(const ArgValue& v) {
  auto i = v.unit_variant(cost::kNames);
  if (!i) return std::unexpected(i.error());
  return static_cast<cost::TimeRange>(*i);
}

}  // namespace zelk::desktop
