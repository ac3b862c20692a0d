#include "shell_app/desktop_logging.hpp"

#include "zelk/core/log.hpp"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <mutex>
#include <string_view>

namespace zelk::desktop {
namespace {

namespace log = zelk::core::log;

// Subsystems that log through spdlog ("{target} {message}") end up in the same JSON lines.
class CoreLogSink final : public spdlog::sinks::base_sink<std::mutex> {
 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    std::string_view text(msg.payload.data(), msg.payload.size());
    std::string_view target = "zelk_desktop";
    if (auto space = text.find(' '); space != std::string_view::npos && text.starts_with("zelk")) {
      target = text.substr(0, space);
      text.remove_prefix(space + 1);
    }
    log::Level level = log::Level::Info;
    switch (msg.level) {
      case spdlog::level::trace: level = log::Level::Trace; break;
      case spdlog::level::debug: level = log::Level::Debug; break;
      case spdlog::level::warn: level = log::Level::Warn; break;
      case spdlog::level::err:
      case spdlog::level::critical: level = log::Level::Error; break;
      default: break;
    }
    log::emit(level, target, text);
  }
  void flush_() override {}
};

}  // namespace

void install_desktop_logging() {
  const char* flag = std::getenv("ZELK_DESKTOP_TELEMETRY");
  if (!flag || std::string_view(flag) != "1") return;
  log::install(log::Output{1, true}, *log::parse_filter("info,zelk=debug"));
  auto logger = std::make_shared<spdlog::logger>("zelk_desktop", std::make_shared<CoreLogSink>());
  logger->set_level(spdlog::level::trace);  // the core filter decides
  spdlog::set_default_logger(std::move(logger));
}

}  // namespace zelk::desktop
