#include "shell_app/desktop_logging.hpp"

#include "zelk/core/time.hpp"

#include <nlohmann/json.hpp>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>

namespace zelk::desktop {
namespace {

class JsonLineSink final : public spdlog::sinks::base_sink<std::mutex> {
 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(msg.time.time_since_epoch()).count();
    std::string_view text(msg.payload.data(), msg.payload.size());
    // Callers log "{target} {message}".
    std::string_view target;
    if (auto space = text.find(' '); space != std::string_view::npos && text.starts_with("zelk")) {
      target = text.substr(0, space);
      text.remove_prefix(space + 1);
    }
    nlohmann::ordered_json line{{"timestamp", zelk::core::rfc3339_from_ms(ms)},
                                {"level", std::string(spdlog::level::to_string_view(msg.level).data())},
                                {"target", std::string(target)},
                                {"fields", {{"message", std::string(text)}}}};
    std::string out = line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stdout);
  }
  void flush_() override { std::fflush(stdout); }
};

}  // namespace

void install_desktop_logging() {
  const char* flag = std::getenv("ZELK_DESKTOP_TELEMETRY");
  if (!flag || std::string_view(flag) != "1") return;
  auto logger = std::make_shared<spdlog::logger>("zelk_desktop", std::make_shared<JsonLineSink>());
  logger->set_level(spdlog::level::debug);
  logger->flush_on(spdlog::level::info);
  spdlog::set_default_logger(std::move(logger));
}

}  // namespace zelk::desktop
