// Strict JSON, both readings: the one that records repeated keys (the command table and the
// plugins' arguments) and the one for outside text, which refuses them. Each is checked
// against what the text is, found apart from it: accepted text holds no NUL and nests no
// deeper than allowed; the outside reading accepts exactly the single JSON values without a
// repeated key within its limits, and the recording reading names a repeat exactly when
// there is one. What either accepts writes back to text that reads as the same value.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "zelk/core/strict_json.hpp"
#include "zelk/testing/fuzz_check.hpp"
#include "zelk/testing/json_shape.hpp"

using zelk::testing::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr std::size_t kDepth = 32;
  constexpr std::size_t kBytes = 2048;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto shape = zelk::testing::json_shape(text);
  const bool fits = shape.depth <= kDepth && text.size() <= kBytes;

  const auto outside = zelk::core::parse_outside_json(text, {.max_bytes = kBytes, .max_depth = kDepth});
  check(outside.has_value() == (shape.json && !shape.repeated_key && fits));
  if (!outside) {
    check(!outside.error().empty());
    if (shape.repeated_key && shape.json && fits) check(outside.error().starts_with("duplicate field `"));
  } else {
    const auto again = zelk::core::parse_outside_json(outside->dump(), {.max_depth = kDepth});
    check(again && *again == *outside);
  }
  const auto sorted = zelk::core::parse_outside_json_sorted(text, {.max_bytes = kBytes, .max_depth = kDepth});
  check(sorted.has_value() == outside.has_value());
  if (sorted) check(*sorted == nlohmann::json(*outside));

  const auto recorded = zelk::core::parse_strict_json(text, kDepth);
  check(recorded.has_value() == (shape.json && shape.depth <= kDepth));
  if (!recorded) {
    check(!recorded.error().empty());
    return 0;
  }
  check(recorded->repeated.empty() == !shape.repeated_key);
  if (!shape.repeated_key && outside) check(recorded->value == *outside);
  const auto again = zelk::core::parse_strict_json(recorded->value.dump(), kDepth);
  check(again && again->repeated.empty() && again->value == recorded->value);
  return 0;
}
