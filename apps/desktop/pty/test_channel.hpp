#pragma once

// Test helper: a page channel that records what it is sent and can be made to fail.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ipc/channel.hpp"

namespace zelk::desktop::pty::testing {

class RecordingChannel : public ChannelHandle {
 public:
  // Sends after the first `accept` ones fail.
  explicit RecordingChannel(std::size_t accept = static_cast<std::size_t>(-1)) : accept_(accept) {}

  std::expected<void, std::string> send(const nlohmann::ordered_json& message) override {
    std::lock_guard lock(mutex_);
    ++attempts_;
    if (closed_ || texts_.size() >= accept_) return std::unexpected(std::string("page is gone"));
    texts_.push_back(message.dump());
    cv_.notify_all();
    return {};
  }

  // The page closes the channel.
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  bool is_closed() const override {
    std::lock_guard lock(mutex_);
    return closed_;
  }

  std::vector<std::string> texts() {
    std::lock_guard lock(mutex_);
    return texts_;
  }
  std::size_t attempts() {
    std::lock_guard lock(mutex_);
    return attempts_;
  }
  // True once at least n messages arrived within the timeout.
  bool wait_for(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return texts_.size() >= n; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> texts_;
  std::size_t accept_;
  std::size_t attempts_ = 0;
  bool closed_ = false;
};

}  // namespace zelk::desktop::pty::testing
