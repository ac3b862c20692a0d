/*
 * Turns a Retry-After value into a wait between zero and one day. A value made only of digits is
 * read as seconds; anything else must be an HTTP date, whose distance from the given time becomes
 * the wait. Text that fits neither form gives no value, which callers can tell apart from a wait
 * of zero.
 */
#include "cloud_sync/retry_after.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <ctime>

namespace zelk::desktop::cloud_sync {
namespace {

constexpr std::chrono::seconds kLongest{86'400};
constexpr size_t kLongestValue = 64;

std::string_view trimmed(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return v;
}

// Takes unsigned decimal digits only. Four are enough for a year, the longest field, and keep the
// int far from overflow.
std::optional<int> digits(std::string_view v) {
  if (v.empty() || v.size() > 4) return std::nullopt;
  int n = 0;
  for (const char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

// "Sun, 06 Nov 1994 08:49:37 GMT", read by hand: strptime's names follow the locale.
std::optional<std::time_t> imf_fixdate(std::string_view v) {
  static constexpr std::array<std::string_view, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The length is tested first, so the fixed offsets here and below stay in range: day at 5, month
  // at 8, year at 12, time from 17.
  if (v.size() != 29 || v.substr(3, 2) != ", " || v[7] != ' ' || v[11] != ' ' || v[16] != ' ' || v[19] != ':' ||
      v[22] != ':' || v.substr(25) != " GMT") {
    return std::nullopt;
  }
  // The weekday must be a known name but is not compared with the date.
  if (std::find(kDays.begin(), kDays.end(), v.substr(0, 3)) == kDays.end()) return std::nullopt;
  const auto month = std::find(kMonths.begin(), kMonths.end(), v.substr(8, 3));
  const auto day = digits(v.substr(5, 2));
  const auto year = digits(v.substr(12, 4));
  const auto hour = digits(v.substr(17, 2));
  const auto minute = digits(v.substr(20, 2));
  const auto second = digits(v.substr(23, 2));
  if (month == kMonths.end() || !day || !year || !hour || !minute || !second) return std::nullopt;
  // Second 60 admits a leap second. Day 31 passes for every month, and timegm normalizes the
  // excess: 31 Apr becomes 1 May.
  if (*day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
  std::tm tm{};
  // tm counts years from 1900 and months from 0, so Nov 1994 becomes 94 and 10.
  tm.tm_year = *year - 1900;
  tm.tm_mon = static_cast<int>(month - kMonths.begin());
  tm.tm_mday = *day;
  tm.tm_hour = *hour;
  tm.tm_min = *minute;
  tm.tm_sec = *second;
  const std::time_t at = ::timegm(&tm);
  // timegm reports failure as -1, so the one second before the epoch is rejected too.
  if (at == static_cast<std::time_t>(-1)) return std::nullopt;
  return at;
}

}  // namespace

std::optional<std::chrono::seconds> parse_retry_after(std::string_view value,
                                                      std::chrono::system_clock::time_point now) {
  value = trimmed(value);
  if (value.empty() || value.size() > kLongestValue) return std::nullopt;
  if (value.find_first_not_of("0123456789") == std::string_view::npos) {
    // Leading zeros add nothing; past them, anything longer than a day is a day.
    const std::string_view significant = value.substr(std::min(value.find_first_not_of('0'), value.size()));
    // Seven significant digits mean at least 1,000,000 seconds, well over a day, so the sum below
    // stays under that. "000120" gives 120, and "000" leaves an empty view and gives 0.
    if (significant.size() > 6) return kLongest;
    int64_t n = 0;
    for (const char c : significant) n = n * 10 + (c - '0');
    return std::min(std::chrono::seconds(n), kLongest);
  }
  const auto at = imf_fixdate(value);
  if (!at) return std::nullopt;
  // In seconds: a far date as a clock time point (nanoseconds) would overflow.
  const int64_t now_s = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  const int64_t wait = static_cast<int64_t>(*at) - now_s;
  // A date already reached means no wait.
  if (wait <= 0) return std::chrono::seconds(0);
  return std::min(std::chrono::seconds(wait), kLongest);
}

}  // namespace zelk::desktop::cloud_sync
