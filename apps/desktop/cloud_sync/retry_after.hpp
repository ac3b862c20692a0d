#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace zelk::desktop::cloud_sync {

// A Retry-After header value as a wait from `now`: delta-seconds, or an HTTP date
// (IMF-fixdate; a date already past waits 0). None for anything else. Values
// beyond a day are cut to a day; callers cap further.
std::optional<std::chrono::seconds> parse_retry_after(std::string_view value,
                                                      std::chrono::system_clock::time_point now);

}  // namespace zelk::desktop::cloud_sync
