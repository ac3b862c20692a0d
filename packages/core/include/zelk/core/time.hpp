#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace zelk::core {

// Wall-clock milliseconds since the Unix epoch (UTC), truncated.
int64_t now_ms();

// A UTC instant split the way the records send it.
struct DateTime {
  int32_t year = 1970;
  uint16_t ordinal = 1;  // day of the year, 1-based
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
  uint32_t nanosecond = 0;

  bool operator==(const DateTime&) const = default;
};

// The instants the records' date-times cover: the start of year -9999 to the end
// of year 9999 (UTC).
inline constexpr int64_t kMinDateTimeMs = -377'705'116'800'000;
inline constexpr int64_t kMaxDateTimeMs = 253'402'300'799'999;
constexpr bool datetime_in_range(int64_t ms) { return ms >= kMinDateTimeMs && ms <= kMaxDateTimeMs; }

// Rounds toward the past: -1 is 1969-12-31 23:59:59.999. Meant for years -9999
// to 9999; any other value still gives its proleptic date, never undefined
// behaviour.
DateTime datetime_from_ms(int64_t ms);

// datetime_from_ms within the span above; none outside it. Readers of stored or
// received times use this one and refuse what it refuses.
std::optional<DateTime> checked_datetime_from_ms(int64_t ms);

// Inverse of datetime_from_ms (whole milliseconds), for the date-times it gives.
int64_t datetime_to_ms(const DateTime& dt);

// [year, day of year, hour, minute, second, nanosecond, 0, 0, 0]
nlohmann::json datetime_json(const DateTime& dt);

// "2026-01-02T03:04:05.678Z"
std::string rfc3339_from_ms(int64_t ms);

// Calendar month and day of a date-time (1-based).
struct CivilDate {
  int32_t year;
  unsigned month;
  unsigned day;
};
CivilDate civil_date(const DateTime& dt);

}  // namespace zelk::core
