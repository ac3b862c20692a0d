#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <variant>

#include "pty/stream_chunk.hpp"

namespace zelk::desktop::pty {

inline constexpr std::size_t kStreamCapacity = 1024;

namespace detail {
struct BroadcastState;
}

// What one receive found.
struct Lagged {
  uint64_t dropped = 0;
};
struct Empty {};
struct Closed {};
using Received = std::variant<StreamChunk, Lagged, Empty, Closed>;

// One subscriber of a task's broadcast. It sees every chunk sent after it
// subscribed while it stays within the capacity of the newest; past that it loses
// the oldest and learns how many on its next receive.
class StreamReceiver {
 public:
  StreamReceiver(std::shared_ptr<detail::BroadcastState> state, uint64_t next);
  ~StreamReceiver();
  StreamReceiver(const StreamReceiver&) = delete;
  StreamReceiver& operator=(const StreamReceiver&) = delete;

  Received try_recv();
  // Called (from the sender's thread, without locks held) after each send and on close.
  void set_waker(std::function<void()> wake);
  // Called once, after this receiver has left the broadcast (no locks held).
  void set_on_drop(std::function<void()> on_drop) { on_drop_ = std::move(on_drop); }

 private:
  std::shared_ptr<detail::BroadcastState> state_;
  uint64_t next_;
  uint64_t id_;
  std::function<void()> on_drop_;
};

// The sending side of one task's broadcast of output chunks, bounded to the most
// recent kStreamCapacity chunks. Sending never waits for receivers. Destroying it
// closes the broadcast.
class TaskStream {
 public:
  explicit TaskStream(std::size_t capacity = kStreamCapacity);
  ~TaskStream();
  TaskStream(const TaskStream&) = delete;
  TaskStream& operator=(const TaskStream&) = delete;

  void send(StreamChunk chunk);
  // Starts at the current end: only chunks sent from now on.
  std::unique_ptr<StreamReceiver> subscribe();
  std::size_t receiver_count() const;

 private:
  std::shared_ptr<detail::BroadcastState> state_;
};

}  // namespace zelk::desktop::pty
