/*
 * Pins the table of backoff periods, the clamping of a requested wait and the rule that the
 * longest one wins.
 */
#include "cloud_sync/backoff.hpp"

#include <gtest/gtest.h>

namespace zelk::desktop::cloud_sync {
namespace {

using namespace std::chrono_literals;

TEST(SyncBackoff, PeriodsDoubleUpToTen) {
  // 5 is the first count answered by the early return, and 64 is as high as SyncEngine lets its
  // count grow.
  const std::pair<int, int> cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 4}, {4, 8}, {5, 10}, {6, 10}, {64, 10}};
  for (const auto& [failures, periods] : cases) EXPECT_EQ(backoff_periods(failures), periods) << failures;
  EXPECT_EQ(retry_after_wait(30s), 30s);
  EXPECT_EQ(retry_after_wait(7200s), 1h);
  EXPECT_EQ(retry_after_wait(-5s), 0s);
}

TEST(SyncBackoff, TheLongestAskedWaitIsKept) {
  std::optional<std::chrono::seconds> longest;
  keep_longest_wait(longest, std::nullopt);
  EXPECT_FALSE(longest);
  // 60s comes after 120s, so keeping merely the latest wait would fail here.
  for (const auto asked : {30s, 5s, 120s, 60s}) keep_longest_wait(longest, asked);
  EXPECT_EQ(longest, 120s);
  keep_longest_wait(longest, std::nullopt);
  EXPECT_EQ(longest, 120s) << "an answer without Retry-After does not forget an earlier one";
}

}  // namespace
}  // namespace zelk::desktop::cloud_sync
