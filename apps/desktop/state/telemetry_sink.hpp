#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace zelk::desktop {

// Where analytics events go. The telemetry subsystem provides the live queue;
// until it starts (or when it cannot) the discarding stub stands in. enqueue never
// fails its caller: failures are the implementation's to log.
class TelemetrySink {
 public:
  virtual ~TelemetrySink() = default;
  virtual void enqueue(std::string_view event, const nlohmann::json& properties) = 0;
  // False for the stub.
  virtual bool is_live() const { return false; }
};

class DiscardingTelemetry final : public TelemetrySink {
 public:
  void enqueue(std::string_view, const nlohmann::json&) override {}
};

}  // namespace zelk::desktop
