// The shell configuration file: any text is refused with a reason or read into a
// configuration whose windows can be found by their labels; the application metadata
// reader too. A configuration with a NUL or a repeated key is refused.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "zelk/shell/shell_config.hpp"
#include "zelk/testing/fuzz_check.hpp"
#include "zelk/testing/json_shape.hpp"

namespace {

using zelk::testing::fuzz::check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto shape = zelk::testing::json_shape(text);
  if (const auto config = zelk::shell::parse_shell_config(text)) {
    check(shape.json && !shape.repeated_key);
    for (const auto& w : config->app.windows) check(zelk::shell::find_window(*config, w.label) != nullptr);
  } else {
    check(!config.error().empty());
  }
  if (const auto meta = zelk::shell::parse_app_metadata(text); !meta) check(!meta.error().empty());
  return 0;
}
