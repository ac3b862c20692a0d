/*
 * Keeps emitted events in memory in arrival order, behind one mutex, so that one thread can emit
 * while another reads. Readers get a copy or a number taken under the lock, which later events or
 * a clear() don't change.
 */
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "state/event_sink.hpp"
#include "zelk/testing/eventually.hpp"

namespace zelk::test {

// Keeps every event as (name, compact payload).
class RecordingEvents final : public desktop::EventSink {
 public:
  void emit(std::string name, nlohmann::ordered_json payload) override {
    std::lock_guard lock(mu_);
    // Stored as text with keys in insertion order, so tests compare exact strings.
    events_.emplace_back(std::move(name), payload.dump());
  }
  std::vector<std::pair<std::string, std::string>> all() const {
    std::lock_guard lock(mu_);
    return events_;
  }
  size_t count(const std::string& name) const {
    std::lock_guard lock(mu_);
    size_t n = 0;
    for (const auto& e : events_) n += e.first == name ? 1 : 0;
    return n;
  }
  void clear() {
    std::lock_guard lock(mu_);
    events_.clear();
  }

 private:
  // Mutable so that the const readers can lock it.
  mutable std::mutex mu_;
  std::vector<std::pair<std::string, std::string>> events_;
};

using zelk::testing::eventually;

}  // namespace zelk::test
