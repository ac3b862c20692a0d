/*
 * Swaps spdlog's default logger for one that keeps messages in memory, and puts the previous one
 * back on destruction. Because the default logger is global, nested captures must end in reverse
 * order of their start.
 */
#pragma once

// Test helper: routes the default logger into memory for the test's lifetime.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

namespace zelk::desktop::testing {

class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<Sink>()), previous_(spdlog::default_logger()) {
    // The logger needs a name, because log_event treats an unnamed default logger as logging
    // switched off. Trace level then lets every message reach the sink.
    auto logger = std::make_shared<spdlog::logger>("capture", sink_);
    logger->set_level(spdlog::level::trace);
    spdlog::set_default_logger(logger);
  }
  ~LogCapture() { spdlog::set_default_logger(previous_); }

  std::vector<std::string> lines() const { return sink_->lines(); }
  std::string joined() const {
    std::string all;
    for (const auto& l : lines()) all += l + "\n";
    return all;
  }
  bool contains(const std::string& needle) const { return joined().find(needle) != std::string::npos; }

 private:
  class Sink : public spdlog::sinks::base_sink<std::mutex> {
   public:
    std::vector<std::string> lines() const {
      // base_sink holds this same mutex while it calls sink_it_, so copying under it is safe
      // against threads that are still logging.
      std::lock_guard lock(const_cast<std::mutex&>(this->mutex_));
      return lines_;
    }

   protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
      lines_.emplace_back(msg.payload.data(), msg.payload.size());
    }
    void flush_() override {}

   private:
    std::vector<std::string> lines_;
  };

  std::shared_ptr<Sink> sink_;
  std::shared_ptr<spdlog::logger> previous_;
};

}  // namespace zelk::desktop::testing
