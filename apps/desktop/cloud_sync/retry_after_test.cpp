/*
 * Checks the parser with one table of header texts and expected waits, all measured from a single
 * fixed time. Because `now` is an argument, the date rows give the same result on any day the test
 * runs.
 */
#include "cloud_sync/retry_after.hpp"

#include <gtest/gtest.h>

namespace zelk::desktop::cloud_sync {
namespace {

using namespace std::chrono_literals;

TEST(RetryAfter, IsSecondsOrAnHttpDate) {
  // 1994-11-06 08:49:37 UTC
  const auto now = std::chrono::system_clock::from_time_t(784111777);
  struct Case {
    const char* value;
    std::optional<std::chrono::seconds> wait;
  };
  // 08:50:37 lies 60 s after `now`, 08:49:00 lies 37 s before it, and Monday 08:49:37 is exactly
  // one day ahead.
  const Case cases[] = {
      {"120", 120s},
      {" 7\t", 7s},
      {"0", 0s},
      {"99999999999999999999", 86400s},
      {"0000000030", 30s},
      {"0000000", 0s},
      {"Sun, 06 Nov 1994 08:50:37 GMT", 60s},
      {"Sun, 06 Nov 1994 08:49:00 GMT", 0s},
      {"Mon, 07 Nov 1994 08:49:37 GMT", 86400s},
      {"Sun, 06 Nov 8884 08:49:37 GMT", 86400s},  // far past a clock's nanoseconds
      {"Sun, 06 Nov 1994 08:50:37 UTC", std::nullopt},
      {"Sunday, 06-Nov-94 08:49:37 GMT", std::nullopt},
      {"-5", std::nullopt},
      {"1.5", std::nullopt},
      {"", std::nullopt},
      {"soon", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_retry_after(c.value, now), c.wait) << c.value;
}

}  // namespace
}  // namespace zelk::desktop::cloud_sync
