#pragma once

#include "zelk/shell/invoke.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace zelk::shell::detail {

// What the native side sends to the page, in send order.
struct Outbound {
  bool is_event = false;         // an event for every listener of `event`
  std::uint64_t generation = 0;  // the page a callback delivery is meant for
  std::string event;
  std::uint32_t callback = 0;  // the page's callback id (channel or one listener)
  std::string payload;         // JSON text
};

// The thread-safe half of a window's bridge: the document generation, the stop signal of
// the current page's work, and the queue of deliveries that the main thread flushes.
class BridgeCore final : public ChannelSink, public EventSink, public std::enable_shared_from_this<BridgeCore> {
 public:
  using Flusher = std::function<void(std::vector<Outbound>&&)>;

  std::uint64_t generation() const;
  std::stop_token stop_token() const;
  bool is_current(std::uint64_t generation) const;

  // Main thread. A new document committed: the old page's channels close, its work is
  // asked to stop and its undelivered messages are dropped.
  void begin_generation();
  // Main thread. The window is going away: everything fails from now on.
  void close();
  void set_flusher(Flusher flusher);

  std::expected<void, std::string> send_to_channel(std::uint64_t generation, std::uint32_t id,
                                                   std::string json_text) override;
  bool channel_open(std::uint64_t generation, std::uint32_t id) const override;
  // The page closed one of its channels: later sends to it fail. False once a page has
  // closed kMaxClosedChannels of them (the record of closed ids stays bounded).
  bool close_channel(std::uint64_t generation, std::uint32_t id);
  static constexpr std::size_t kMaxClosedChannels = 1u << 16;
  bool emit_event(std::string_view event, std::string payload_json) override;
  // A delivery to one callback of one page (e.g. a single listener).
  bool deliver(std::uint64_t generation, std::uint32_t callback, std::string json_text);

 private:
  void push_locked(Outbound item);
  void flush();

  mutable std::mutex mu_;
  std::uint64_t generation_ = 1;
  std::stop_source stop_;
  bool closed_ = false;
  bool scheduled_ = false;
  std::vector<Outbound> queue_;
  std::set<std::uint32_t> closed_channels_;  // of the current generation
  Flusher flusher_;
};

}  // namespace zelk::shell::detail
