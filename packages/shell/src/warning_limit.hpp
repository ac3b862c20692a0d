#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace zelk::shell::detail {

// At most one warning per interval from one source (a page can post messages as fast
// as it likes). Not thread-safe: each user keeps its own, on one thread.
class WarningLimit {
 public:
  using Clock = std::chrono::steady_clock;

  explicit WarningLimit(Clock::duration interval = std::chrono::seconds(1)) : interval_(interval) {}

  // When a warning may go out now: how many were held back since the last one.
  // None when this one is held back too.
  std::optional<std::uint64_t> admit(Clock::time_point now = Clock::now()) noexcept {
    if (last_ && now - *last_ < interval_) {
      ++held_back_;
      return std::nullopt;
    }
    last_ = now;
    const std::uint64_t held = held_back_;
    held_back_ = 0;
    return held;
  }

 private:
  Clock::duration interval_;
  std::optional<Clock::time_point> last_;
  std::uint64_t held_back_ = 0;
};

}  // namespace zelk::shell::detail
