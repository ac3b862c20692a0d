// The configuration reader on any text: it never faults, and a configuration it accepts
// renders to a file that reads back as the same configuration.
#include "config/config.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto config = zelk::mcp::parse_config(text, "mcp.toml");
  if (!config) return 0;
  auto again = zelk::mcp::parse_config(zelk::mcp::render_config(*config), "mcp.toml");
  if (!again || *again != *config) std::abort();
  return 0;
}
