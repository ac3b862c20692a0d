/*
 * Turns JSON members and digit strings into token counts from 0 to the top of int64_t, and adds
 * and reports them. The readers return a bad value as a result and do not log it, so a caller can
 * tally its bad lines and warn once.
 */
#include "agents/usage_count.hpp"

#include <charconv>
#include <limits>

#include "zelk/core/log.hpp"

namespace zelk::desktop::agents {

namespace {
constexpr int64_t kTop = std::numeric_limits<int64_t>::max();
}  // namespace

ReadCount json_count(const nlohmann::ordered_json& holder, const char* key) {
  if (!holder.is_object()) return {};
  auto it = holder.find(key);
  if (it == holder.end()) return {};
  // The library's is_number_integer is also true for unsigned values, so these are handled first
  // and compared before the cast.
  if (it->is_number_unsigned()) {
    const auto v = it->get<uint64_t>();
    if (v > static_cast<uint64_t>(kTop)) return {CountRead::OutOfRange, 0};
    return {CountRead::Count, static_cast<int64_t>(v)};
  }
  if (it->is_number_integer()) {
    const auto v = it->get<int64_t>();
    if (v < 0) return {CountRead::OutOfRange, 0};
    return {CountRead::Count, v};
  }
  if (it->is_number_float()) {
    // Integers too large for 64 bits arrive here as well.
    const double v = it->get<double>();
    // The bound is 2^63 with >=, as a double cannot hold 2^63 - 1 exactly. So -0.5 is out of
    // range, while 12.5 falls through to absent.
    if (v < 0 || v >= 9223372036854775808.0) return {CountRead::OutOfRange, 0};
  }
  return {};
}

std::optional<int64_t> digits_count(std::string_view digits) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  // Empty text, an overflow or leftover characters all give no count.
  if (ec != std::errc() || end != digits.data() + digits.size() || v < 0) return std::nullopt;
  return v;
}

// Comparing with kTop - b avoids overflowing in the test itself; this relies on b not being
// negative.
int64_t saturating_sum(int64_t a, int64_t b) { return a > kTop - b ? kTop : a + b; }

void log_unreadable_usage(std::string_view agent, std::size_t lines, std::size_t first_line) {
  core::log::warn("zelk.agents", "usage lines unreadable: a token count is outside 0 to 9223372036854775807",
                  {{"agent", agent}, {"lines", lines}, {"first_line", first_line}});
}

}  // namespace zelk::desktop::agents
