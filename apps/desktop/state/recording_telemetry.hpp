/*
 * Stores analytics events in memory in arrival order, so a test can check what code under test
 * reported; one mutex guards both writing and reading.
 */
#pragma once
// Test helper: an analytics sink that keeps every event it is given.

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "state/telemetry_sink.hpp"

namespace zelk::desktop::testing {

class RecordingTelemetry final : public TelemetrySink {
 public:
  void enqueue(std::string_view event, const nlohmann::json& properties) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(event), properties);
  }
  bool is_live() const override { return true; }
  // Returns a copy made under the lock, so the caller can iterate while other threads keep
  // enqueueing.
  std::vector<std::pair<std::string, nlohmann::json>> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, nlohmann::json>> events_;
};

}  // namespace zelk::desktop::testing
