// Capability files: any text is refused with a reason or gives a grant table in which every
// granted command is allowed in each window the file names (for other origins only when
// the file is not local), and nothing else is. A file with a NUL or a repeated key is refused.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "zelk/shell/grant_table.hpp"
#include "zelk/testing/fuzz_check.hpp"
#include "zelk/testing/json_shape.hpp"

namespace {

using zelk::testing::fuzz::check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto table = zelk::shell::parse_capability(text);
  if (!table) {
    check(!table.error().empty());
    return 0;
  }
  const auto shape = zelk::testing::json_shape(text);
  check(shape.json && !shape.repeated_key);
  const auto root = nlohmann::json::parse(text);
  const bool local = root.value("local", true);
  for (const auto& [command, entries] : table->allowed) {
    check(command.starts_with("plugin:") && command.find('|') != std::string::npos);
    for (const auto& w : root["windows"]) {
      const std::string label = w.get<std::string>();
      check(table->check(command, label, true).has_value());
      check(table->check(command, label, false).has_value() == !local);
    }
  }
  const auto refused = table->check("plugin:none|granted", "main", true);
  check(!refused && refused.error() == zelk::shell::acl_refusal("plugin:none|granted"));
  return 0;
}
