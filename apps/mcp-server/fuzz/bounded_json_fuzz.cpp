// The bounded JSON reader on any bytes: it never faults, and what it accepts the library's
// own reader reads as the same value (the bounds only ever refuse more), and the server's
// writer gives that value the library's own text.
#include "transport/frames.hpp"
#include "util/bounded_json.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto ours = zelk::mcp::parse_bounded_json(text, 127, 4096);
  if (!ours) return 0;
  auto theirs = nlohmann::json::parse(text, nullptr, false);
  if (theirs.is_discarded() || theirs != *ours) std::abort();
  if (zelk::mcp::serialize(*ours) != ours->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) std::abort();
  return 0;
}
