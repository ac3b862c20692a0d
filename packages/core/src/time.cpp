/*
 * Converts between milliseconds since 1970, a DateTime made of year, day of year and time of day,
 * and RFC 3339 text in UTC. Everything passes through a day count: days_from_civil and
 * civil_from_days are inverses, and the other functions add or strip the time of day. Divisions
 * round down, so instants before 1970 keep non-negative time fields.
 */
#include "zelk/core/time.hpp"

#include <chrono>

#include <fmt/format.h>

namespace zelk::core {
namespace {

// C++ division rounds toward zero; this rounds down. For -1 and 400, q starts at 0 and becomes -1,
// placing year -1 in the era before year 0.
int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the very end.
  y -= m <= 2;
  const int64_t era = floor_div(y, 400);
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // March becomes month 0, and (153 * month + 2) / 5 gives the days before it: April is month 1,
  // and 155 / 5 = 31. Adding -3 wraps in unsigned arithmetic but ends at the right value.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 Gregorian years have 400 * 365 + 97 = 146097 days; the last term moves day zero from 1
  // March of year 0 to 1970-01-01.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

CivilDate civil_from_days(int64_t z) {
  z += 719468;
  const int64_t era = floor_div(z, 146097);
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The corrections take out leap days before dividing by 365, keeping the year within 0 to 399
  // even on the last day of an era.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // January and February get back the year that counting from March took away.
  return CivilDate{static_cast<int32_t>(y + (m <= 2)), m, d};
}

}  // namespace

int64_t now_ms() {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return ns / 1'000'000;
}

DateTime datetime_from_ms(int64_t ms) {
  // Quotient and remainder apart: rebuilding the remainder as ms - secs * 1000 overflows
  // within 808 ms of INT64_MIN.
  int64_t secs = ms / 1000;
  int64_t sub_ms = ms % 1000;
  // For -1 ms, secs is 0 and sub_ms is -1; borrowing a second gives -1 and 999. The day step below
  // borrows likewise, ending at 1969-12-31T23:59:59.999.
  if (sub_ms < 0) {
    sub_ms += 1000;
    --secs;
  }
  int64_t days = secs / 86400;
  int64_t sod = secs % 86400;
  if (sod < 0) {
    sod += 86400;
    --days;
  }
  const CivilDate cd = civil_from_days(days);
  DateTime dt;
  dt.year = cd.year;
  // Day of year counts from 1, so 1 January is 1; datetime_to_ms subtracts that 1 again.
  dt.ordinal = static_cast<uint16_t>(days - days_from_civil(cd.year, 1, 1) + 1);
  dt.hour = static_cast<uint8_t>(sod / 3600);
  dt.minute = static_cast<uint8_t>((sod % 3600) / 60);
  dt.second = static_cast<uint8_t>(sod % 60);
  dt.nanosecond = static_cast<uint32_t>(sub_ms * 1'000'000);
  return dt;
}

// The range test comes first because datetime_from_ms accepts any value without complaint.
std::optional<DateTime> checked_datetime_from_ms(int64_t ms) {
  if (!datetime_in_range(ms)) return std::nullopt;
  return datetime_from_ms(ms);
}

int64_t datetime_to_ms(const DateTime& dt) {
  const int64_t days = days_from_civil(dt.year, 1, 1) + dt.ordinal - 1;
  const int64_t secs = days * 86400 + dt.hour * 3600 + dt.minute * 60 + dt.second;
  const int64_t sub_ms = dt.nanosecond / 1'000'000;
  // Before the epoch, step from the next whole second down, so that the earliest
  // instants never pass below INT64_MIN on the way.
  if (secs < 0 && sub_ms > 0) return (secs + 1) * 1000 - (1000 - sub_ms);
  return secs * 1000 + sub_ms;
}

CivilDate civil_date(const DateTime& dt) {
  return civil_from_days(days_from_civil(dt.year, 1, 1) + dt.ordinal - 1);
}

nlohmann::json datetime_json(const DateTime& dt) {
  return nlohmann::json::array({dt.year, dt.ordinal, dt.hour, dt.minute, dt.second, dt.nanosecond, 0, 0, 0});
}

std::string rfc3339_from_ms(int64_t ms) {
  const DateTime dt = datetime_from_ms(ms);
  const CivilDate cd = civil_date(dt);
  // The sign is written apart because the width would count it: year -5 becomes "-0005", not
  // "-005".
  const std::string year = cd.year >= 0 ? fmt::format("{:04}", cd.year) : fmt::format("-{:04}", -cd.year);
  return fmt::format("{}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", year, cd.month, cd.day, dt.hour, dt.minute,
                     dt.second, dt.nanosecond / 1'000'000);
}

}  // namespace zelk::core
