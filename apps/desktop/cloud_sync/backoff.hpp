#pragma once

#include <chrono>
#include <optional>

namespace zelk::desktop::cloud_sync {

inline constexpr int kBackoffMaxPeriods = 10;
inline constexpr std::chrono::hours kRetryAfterLongest{1};

// Periods from the start of a pass to the next timed pass after `failures`
// retryable failures in a row: min(2^(n-1), 10); 1 (the plain period) without.
int backoff_periods(int failures);

// The wait a service asked for in Retry-After, honoured up to an hour.
std::chrono::milliseconds retry_after_wait(std::chrono::seconds asked);

// Keeps in `longest` the longest wait asked for so far; none is no wait asked.
void keep_longest_wait(std::optional<std::chrono::seconds>& longest, std::optional<std::chrono::seconds> asked);

}  // namespace zelk::desktop::cloud_sync
