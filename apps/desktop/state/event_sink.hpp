#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace zelk::desktop {

// Native events to the page (`mcp:health`, `cloud_sync_status_changed`, ...). The
// window delivers them to listeners; the headless runner prints them. May be
// called from any thread.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string name, nlohmann::ordered_json payload) = 0;
};

class NullEventSink final : public EventSink {
 public:
  void emit(std::string, nlohmann::ordered_json) override {}
};

}  // namespace zelk::desktop
