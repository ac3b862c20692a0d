#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

// Token counts read from an agent tool's output.
namespace zelk::desktop::agents {

// A count is 0 up to the top of a signed 64-bit integer.
enum class CountRead { Absent, Count, OutOfRange };
struct ReadCount {
  CountRead kind = CountRead::Absent;
  int64_t value = 0;
};

// A JSON member as a count: a JSON integer in range is a count; any number below 0 or above
// the top is out of range; a fraction in range, another type or no member is absent.
ReadCount json_count(const nlohmann::ordered_json& holder, const char* key);

// Decimal digits as a count; none when they do not fit.
std::optional<int64_t> digits_count(std::string_view digits);

// a + b for counts, held at the integer's top instead of wrapping.
int64_t saturating_sum(int64_t a, int64_t b);

// One warning for a reading's unreadable lines: how many, and the first one's number (from 1).
void log_unreadable_usage(std::string_view agent, std::size_t lines, std::size_t first_line);

}  // namespace zelk::desktop::agents
