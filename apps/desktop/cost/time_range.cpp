#include "cost/time_range.hpp"

#include <array>

namespace zelk::desktop::cost {

namespace {

constexpr std::array<std::string_view, 4> kNames = {"last7_days", "last30_days", "last90_days", "all_time"};
constexpr int64_t kDayMs = 86'400'000;

}  // namespace

std::string_view time_range_name(TimeRange r) { return kNames[static_cast<std::size_t>(r)]; }

int64_t since_ms(TimeRange r, int64_t now_ms) {
  switch (r) {
    case TimeRange::Last7Days:
      return now_ms - 7 * kDayMs;
    case TimeRange::Last30Days:
      return now_ms - 30 * kDayMs;
    case TimeRange::Last90Days:
      return now_ms - 90 * kDayMs;
    case TimeRange::AllTime:
      break;
  }
  return 0;
}

std::expected<std::size_t, std::string> decode_unit_variant(const ArgValue& v,
                                                            std::span<const std::string_view> names) {
  const auto& j = v.json();
  auto find = [&](const std::string& text) -> std::expected<std::size_t, std::string> {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == text) return i;
    }
    return std::unexpected(unknown_variant(text, names));
  };
  if (j.is_string()) return find(j.get_ref<const std::string&>());
  if (j.is_object()) {
    if (j.size() != 1) return std::unexpected(std::string("invalid value: map, expected map with a single key"));
    // From a named iterator: a binding into `*j.items().begin()` would dangle.
    const auto it = j.begin();
    const std::string& key = it.key();
    const auto& value = it.value();
    if (v.member_repeated(key)) return std::unexpected(fmt::format("duplicate field `{}`", key));
    auto i = find(key);
    if (!i) return i;
    if (!value.is_null()) return std::unexpected(invalid_type(value, "unit variant"));
    return i;
  }
  return std::unexpected(invalid_type(j, "string or map"));
}

}  // namespace zelk::desktop::cost

namespace zelk::desktop {

std::expected<cost::TimeRange, std::string> Decode<cost::TimeRange>::decode(const ArgValue& v) {
  auto i = cost::decode_unit_variant(v, cost::kNames);
  if (!i) return std::unexpected(i.error());
  return static_cast<cost::TimeRange>(*i);
}

}  // namespace zelk::desktop
