#include "conflict/log_event.hpp"

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

namespace zelk::desktop::conflict {
namespace {

// spdlog starts with an unnamed logger on stdout. It is not logging that the
// program installed, and stdout belongs to the runner's protocol: stay silent.
bool is_builtin_default(const spdlog::logger& logger) {
  const auto& sinks = logger.sinks();
  return logger.name().empty() && sinks.size() == 1 &&
         dynamic_cast<spdlog::sinks::stdout_color_sink_mt*>(sinks.front().get()) != nullptr;
}

}  // namespace

void log_event(LogLevel level, std::string_view target, std::string_view message,
               const nlohmann::ordered_json& fields) {
  auto logger = spdlog::default_logger();
  if (!logger || is_builtin_default(*logger)) return;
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
