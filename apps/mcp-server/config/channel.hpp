/*
 * Both ends share ownership of the channel, so it lives until the last of them is gone, and either
 * can tell whether the other still exists.
 */
#pragma once
// A latest-value channel of McpConfig with one sender and one receiver.
#include "config/config.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace zelk::mcp {

class ConfigChannel {
 public:
  class Sender;
  class Receiver;
  static std::pair<Sender, Receiver> create(McpConfig initial);

  class Sender {
   public:
    // A move leaves the old end with a null pointer, so only its destructor may still run.
    Sender(Sender&&) noexcept = default;
    ~Sender();
    // Fails (and hands the value back) when the receiver is gone.
    std::expected<void, McpConfig> send(McpConfig value);

   private:
    friend class ConfigChannel;
    explicit Sender(std::shared_ptr<ConfigChannel> ch) : ch_(std::move(ch)) {}
    std::shared_ptr<ConfigChannel> ch_;
  };

  class Receiver {
   public:
    Receiver(Receiver&&) noexcept = default;
    ~Receiver();
    McpConfig borrow() const;
    uint64_t version() const;
    bool closed() const;

   private:
    friend class ConfigChannel;
    explicit Receiver(std::shared_ptr<ConfigChannel> ch) : ch_(std::move(ch)) {}
    std::shared_ptr<ConfigChannel> ch_;
  };

  // Public because std::make_shared has to reach it.
  explicit ConfigChannel(McpConfig v) : value_(std::move(v)) {}

 private:
  // Guards value_ alone; the counter and the two flags are atomics and are read without it.
  mutable std::shared_mutex lock_;
  McpConfig value_;
  std::atomic<uint64_t> version_{0};
  std::atomic<bool> receiver_alive_{true};
  std::atomic<bool> sender_alive_{true};
  std::condition_variable_any changed_;
};

}  // namespace zelk::mcp
