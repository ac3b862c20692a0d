/*
 * Turns a failure count and a service's requested wait into bounded delays, keeping no state
 * between calls.
 */
#include "cloud_sync/backoff.hpp"

#include <algorithm>

namespace zelk::desktop::cloud_sync {

int backoff_periods(int failures) {
  if (failures <= 1) return 1;
  // Returning early also bounds the shift below: 64 failures would otherwise shift an int by 63,
  // which is undefined.
  if (failures > 4) return kBackoffMaxPeriods;  // 2^4 is already past the cap
  return std::min(1 << (failures - 1), kBackoffMaxPeriods);
}

std::chrono::milliseconds retry_after_wait(std::chrono::seconds asked) {
  return std::clamp<std::chrono::milliseconds>(asked, std::chrono::milliseconds(0), kRetryAfterLongest);
}

void keep_longest_wait(std::optional<std::chrono::seconds>& longest, std::optional<std::chrono::seconds> asked) {
  if (asked && (!longest || *asked > *longest)) longest = asked;
}

}  // namespace zelk::desktop::cloud_sync
