#include "shell_app/desktop_logging.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "zelk/core/log.hpp"

namespace zelk::desktop {

void install_desktop_logging() {
  namespace log = zelk::core::log;
  const char* flag = std::getenv("ZELK_DESKTOP_TELEMETRY");
  if (!flag || std::string_view(flag) != "1") return;
  auto filter = log::parse_filter("info,zelk=debug");
  // A value with any unreadable directive is ignored as a whole, not half applied.
  if (const char* raw = std::getenv("ZELK_LOG")) {
    if (auto parsed = log::parse_filter(raw)) filter = std::move(parsed);
  }
  log::install(log::Output{STDOUT_FILENO, true}, std::move(*filter));
}

}  // namespace zelk::desktop
