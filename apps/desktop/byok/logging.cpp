#include "byok/logging.hpp"

#include <spdlog/spdlog.h>

namespace zelk::desktop::byok {

void log_event(LogLevel level, std::string_view target, std::string_view message) {
  spdlog::level::level_enum lvl = spdlog::level::info;
  switch (level) {
    case LogLevel::Debug: lvl = spdlog::level::debug; break;
    case LogLevel::Info: lvl = spdlog::level::info; break;
    case LogLevel::Warn: lvl = spdlog::level::warn; break;
    case LogLevel::Error: lvl = spdlog::level::err; break;
  }
  auto logger = spdlog::default_logger();
  // spdlog's own default logger (unnamed, coloured stdout) means logging start-up
  // installed nothing: logging is off, and stdout may be a protocol stream.
  if (!logger || logger->name().empty() || !logger->should_log(lvl)) return;
  logger->log(lvl, "{} {}", target, message);
}

}  // namespace zelk::desktop::byok
