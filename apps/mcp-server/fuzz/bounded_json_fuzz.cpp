// The bounded JSON reader on any bytes, checked against what it promises rather than against
// a looser reader: what it accepts holds no NUL byte and no key twice in one object (keys
// compared as decoded text), stays within the limits, and writes out as text it reads back as
// the same value; what it refuses as a repeated key is JSON with a key twice; and any text
// that is one JSON value with none of those faults is accepted, as that same value.
#include "transport/frames.hpp"
#include "util/bounded_json.hpp"

#include "plain_reading.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {


constexpr size_t kDepth = 12;
constexpr size_t kElements = 256;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto ours = zelk::mcp::parse_bounded_json(text, kDepth, kElements);
  const bool has_nul = text.find('\0') != std::string_view::npos;
  const auto plain = zelk::mcp::fuzzing::read_plainly(text);
  const bool within = plain.depth <= kDepth && plain.elements <= kElements;
  if (ours) {
    if (has_nul || !plain.parsed || plain.repeated || !within) std::abort();
    if (plain.value != *ours) std::abort();
    // The server's writer gives text the reader takes back as the same value, and again the same text.
    const std::string once = zelk::mcp::serialize(*ours);
    auto again = zelk::mcp::parse_bounded_json(once, kDepth, kElements);
    if (!again || *again != *ours || zelk::mcp::serialize(*again) != once) std::abort();
    return 0;
  }
  if (ours.error().repeated_key && (has_nul || !plain.parsed || !plain.repeated)) std::abort();
  if (!has_nul && plain.parsed && !plain.repeated && within) std::abort();
  return 0;
}
