#include "conflict/log_event.hpp"

#include <spdlog/spdlog.h>

namespace zelk::desktop::conflict {

void log_event(LogLevel level, std::string_view target, std::string_view message,
               const nlohmann::ordered_json& fields) {
  auto logger = spdlog::default_logger();
  if (!logger) return;
  spdlog::level::level_enum lvl = spdlog::level::info;
  switch (level) {
    case LogLevel::Debug: lvl = spdlog::level::debug; break;
    case LogLevel::Info: lvl = spdlog::level::info; break;
    case LogLevel::Warn: lvl = spdlog::level::warn; break;
  }
  if (!logger->should_log(lvl)) return;
  logger->log(lvl, "{} {} {}", target, message, fields.dump());
}

}  // namespace zelk::desktop::conflict
