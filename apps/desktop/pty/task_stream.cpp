/*
 * Broadcasts chunks from one sender to many receivers through a shared, mutex-guarded ring of
 * numbered chunks. Sending appends and drops the oldest beyond capacity, while each receiver keeps
 * its own next number and compares it with the ring's range when it receives. The state is held by
 * shared_ptr, so receivers can still drain it after the stream is destroyed.
 */
#include "pty/task_stream.hpp"

#include <utility>
#include <vector>

namespace zelk::desktop::pty {

namespace detail {
struct BroadcastState {
  explicit BroadcastState(std::size_t cap) : capacity(cap) {}
  std::mutex mutex;
  std::size_t capacity;
  std::deque<StreamChunk> ring;  // chunk numbers [first, first + ring.size())
  uint64_t first = 0;
  bool closed = false;
  uint64_t next_receiver = 0;
  std::map<uint64_t, std::shared_ptr<std::function<void()>>> wakers;
  std::size_t receivers = 0;

  // Enter with the lock held; it is released on return. Wakers run unlocked so that they may call
  // back into the stream. The copied shared_ptrs keep a waker callable even if its receiver leaves
  // meanwhile, so it can run once after that.
  void wake_all(std::unique_lock<std::mutex>& lock) {
    std::vector<std::shared_ptr<std::function<void()>>> todo;
    todo.reserve(wakers.size());
    for (auto& [id, w] : wakers) todo.push_back(w);
    lock.unlock();
    for (auto& w : todo) (*w)();
  }
};
}  // namespace detail

StreamReceiver::StreamReceiver(std::shared_ptr<detail::BroadcastState> state, uint64_t next)
    : state_(std::move(state)), next_(next) {
  std::lock_guard lock(state_->mutex);
  id_ = state_->next_receiver++;
  ++state_->receivers;
}

StreamReceiver::~StreamReceiver() {
  {
    std::lock_guard lock(state_->mutex);
    state_->wakers.erase(id_);
    --state_->receivers;
  }
  if (on_drop_) on_drop_();
}

void StreamReceiver::set_waker(std::function<void()> wake) {
  std::lock_guard lock(state_->mutex);
  state_->wakers[id_] = std::make_shared<std::function<void()>>(std::move(wake));
}

Received StreamReceiver::try_recv() {
  std::lock_guard lock(state_->mutex);
  auto& s = *state_;
  if (next_ < s.first) {
    uint64_t dropped = s.first - next_;
    next_ = s.first;
    return Lagged{dropped};
  }
  uint64_t end = s.first + s.ring.size();
  // Hands out a copy, since other receivers may still need the chunk.
  if (next_ < end) return s.ring[static_cast<std::size_t>(next_++ - s.first)];
  if (s.closed) return Closed{};
  return Empty{};
}

TaskStream::TaskStream(std::size_t capacity) : state_(std::make_shared<detail::BroadcastState>(capacity)) {}

TaskStream::~TaskStream() {
  std::unique_lock lock(state_->mutex);
  state_->closed = true;
  state_->wake_all(lock);
}

void TaskStream::send(StreamChunk chunk) {
  std::unique_lock lock(state_->mutex);
  auto& s = *state_;
  s.ring.push_back(std::move(chunk));
  while (s.ring.size() > s.capacity) {
    s.ring.pop_front();
    ++s.first;
  }
  s.wake_all(lock);
}

std::unique_ptr<StreamReceiver> TaskStream::subscribe() {
  uint64_t end = 0;
  {
    // The lock must be released before the receiver's constructor takes it again. A chunk sent in
    // between is numbered `end` or higher, so it still counts for this receiver.
    std::lock_guard lock(state_->mutex);
    end = state_->first + state_->ring.size();
  }
  return std::make_unique<StreamReceiver>(state_, end);
}

std::size_t TaskStream::receiver_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->receivers;
}

}  // namespace zelk::desktop::pty
