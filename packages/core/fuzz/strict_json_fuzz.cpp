// Strict JSON as the command table and the shell's plugins read it: never throws, agrees
// with the plain reader on what is JSON, keeps the first of repeated keys, and what it
// accepts writes back to text that reads as the same value with nothing repeated.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "zelk/core/strict_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = zelk::core::parse_strict_json(text, 32);
  if (!parsed) {
    if (parsed.error().empty()) std::abort();
    return 0;
  }
  // Accepted text is JSON to the plain reader too, and without repeats it is the same value.
  if (!nlohmann::ordered_json::accept(text)) std::abort();
  if (parsed->repeated.empty() && nlohmann::ordered_json::parse(text) != parsed->value) std::abort();

  const std::string written = parsed->value.dump();
  const auto again = zelk::core::parse_strict_json(written, 32);
  if (!again || !again->repeated.empty() || again->value != parsed->value) std::abort();
  return 0;
}
