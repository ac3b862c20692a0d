/*
 * Pins the conversions between epoch milliseconds, DateTime and RFC 3339 text to known instants.
 * One test runs a table through both directions and the text form, another goes to the ends of
 * int64_t and to the narrower span of the checked conversion, and the rest cover the JSON form and
 * the clock. The second DateTime field is the day of the year, counted from 1, and the last is in
 * nanoseconds.
 */
#include "zelk/core/time.hpp"

#include <limits>
#include <utility>

#include <gtest/gtest.h>

using zelk::core::datetime_from_ms;
using zelk::core::DateTime;

TEST(Time, DatetimeFromMsTable) {
  struct Case {
    int64_t ms;
    DateTime want;
    const char* rfc3339;
  };
  // Times before 1970 round down to the earlier second, so the fraction is never negative: -1001
  // ms is second -2 plus 999 ms, which gives 23:59:58 and 999,000,000 ns.
  const Case cases[] = {
      {0, {1970, 1, 0, 0, 0, 0}, "1970-01-01T00:00:00.000Z"},
      {-1, {1969, 365, 23, 59, 59, 999'000'000}, "1969-12-31T23:59:59.999Z"},
      {-1000, {1969, 365, 23, 59, 59, 0}, "1969-12-31T23:59:59.000Z"},
      {-1001, {1969, 365, 23, 59, 58, 999'000'000}, "1969-12-31T23:59:58.999Z"},
      // Leap days and the day after.
      {951'782'400'000, {2000, 60, 0, 0, 0, 0}, "2000-02-29T00:00:00.000Z"},
      {1'709'164'800'000, {2024, 60, 0, 0, 0, 0}, "2024-02-29T00:00:00.000Z"},
      {1'735'603'200'000, {2024, 366, 0, 0, 0, 0}, "2024-12-31T00:00:00.000Z"},
      {4'107'542'400'000, {2100, 60, 0, 0, 0, 0}, "2100-03-01T00:00:00.000Z"},  // 2100 is not leap
      {1'767'225'845'678, {2026, 1, 0, 4, 5, 678'000'000}, "2026-01-01T00:04:05.678Z"},
      // The bounds of the contract.
      {-377'705'116'800'000, {-9999, 1, 0, 0, 0, 0}, "-9999-01-01T00:00:00.000Z"},
      {253'402'300'799'999, {9999, 365, 23, 59, 59, 999'000'000}, "9999-12-31T23:59:59.999Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(datetime_from_ms(c.ms), c.want) << c.ms;
    EXPECT_EQ(zelk::core::rfc3339_from_ms(c.ms), c.rfc3339) << c.ms;
    EXPECT_EQ(zelk::core::datetime_to_ms(c.want), c.ms) << c.ms;
  }
}

TEST(Time, EveryInstantIsDefinedButOnlyTheRecordsSpanIsChecked) {
  // kMin lies in second -9,223,372,036,854,776, whose start is 192 ms below what int64_t can hold.
  // kMin + 808 is the first value that is a whole second.
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // The far ends of the signed range, and the step where ms - secs * 1000 used to overflow.
  const std::pair<int64_t, const char*> extremes[] = {
      {kMin, "-292275055-05-16T16:47:04.192Z"},
      {kMin + 807, "-292275055-05-16T16:47:04.999Z"},
      {kMin + 808, "-292275055-05-16T16:47:05.000Z"},
      {kMax, "292278994-08-17T07:12:55.807Z"},
  };
  for (const auto& [ms, text] : extremes) {
    EXPECT_EQ(zelk::core::rfc3339_from_ms(ms), text) << ms;
    EXPECT_EQ(zelk::core::datetime_to_ms(datetime_from_ms(ms)), ms) << ms;
    EXPECT_FALSE(zelk::core::checked_datetime_from_ms(ms)) << ms;
  }
  using zelk::core::checked_datetime_from_ms;
  EXPECT_EQ(checked_datetime_from_ms(zelk::core::kMinDateTimeMs), DateTime({-9999, 1, 0, 0, 0, 0}));
  EXPECT_EQ(checked_datetime_from_ms(zelk::core::kMaxDateTimeMs), DateTime({9999, 365, 23, 59, 59, 999'000'000}));
  // Both bounds are inclusive, so one millisecond past either gives no value.
  EXPECT_FALSE(checked_datetime_from_ms(zelk::core::kMinDateTimeMs - 1));
  EXPECT_FALSE(checked_datetime_from_ms(zelk::core::kMaxDateTimeMs + 1));
}

TEST(Time, JsonFormIsNineIntegers) {
  EXPECT_EQ(zelk::core::datetime_json(datetime_from_ms(-1)).dump(), "[1969,365,23,59,59,999000000,0,0,0]");
}

TEST(Time, NowIsCurrent) {
  const int64_t now = zelk::core::now_ms();
  // The first number is 2026-01-01, so the clock must read later than 2025-01-01; a result in
  // seconds would fail.
  EXPECT_GT(now, 1'767'225'600'000 - 86'400'000LL * 365);
}
