/*
 * Collects JSON messages for the page under one mutex and hands them to the main thread in
 * batches. Each send checks its JSON, then the closed flag and, for callbacks, the page
 * generation, before push_locked() queues it and, if needed, posts a flush. Events carry no page,
 * so they outlive a page change, while callback messages are dropped with their page. Stop
 * callbacks and the flusher run with the mutex released, so they may call back in.
 */
#include "bridge_core.hpp"

#include "main_thread.hpp"

#include <fmt/format.h>

namespace zelk::shell::detail {

std::uint64_t BridgeCore::generation() const {
  std::lock_guard lock(mu_);
  return generation_;
}

std::stop_token BridgeCore::stop_token() const {
  std::lock_guard lock(mu_);
  return stop_.get_token();
}

bool BridgeCore::is_current(std::uint64_t generation) const {
  std::lock_guard lock(mu_);
  return !closed_ && generation == generation_;
}

void BridgeCore::begin_generation() {
  std::stop_source old;
  {
    std::lock_guard lock(mu_);
    ++generation_;
    // The new page gets a fresh stop source. Tokens handed out earlier belong to the old one,
    // which is stopped below.
    old = std::exchange(stop_, std::stop_source{});
    std::erase_if(queue_, [](const Outbound& o) { return !o.is_event; });
    closed_channels_.clear();
  }
  old.request_stop();  // outside the lock: stop callbacks may send
}

void BridgeCore::close() {
  std::stop_source old;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    queue_.clear();
    flusher_ = nullptr;
    // A copy shares its stop state with `stop_`, so a token fetched after close() is already
    // stopped.
    old = stop_;
  }
  old.request_stop();
}

void BridgeCore::set_flusher(Flusher flusher) {
  std::lock_guard lock(mu_);
  flusher_ = std::move(flusher);
}

std::expected<void, std::string> BridgeCore::send_to_channel(std::uint64_t generation, std::uint32_t id,
                                                             std::string json_text) {
  // Parsed before the lock is taken, so checking a large message does not hold up other senders.
  if (!nlohmann::json::accept(json_text)) return std::unexpected(fmt::format("channel {}: message is not JSON", id));
  std::lock_guard lock(mu_);
  if (closed_ || generation != generation_) {
    return std::unexpected(fmt::format("channel {} is closed: the page that opened it is gone", id));
  }
  if (closed_channels_.contains(id)) return std::unexpected(fmt::format("channel {} is closed by the page", id));
  push_locked({false, generation, {}, id, std::move(json_text)});
  return {};
}

bool BridgeCore::channel_open(std::uint64_t generation, std::uint32_t id) const {
  std::lock_guard lock(mu_);
  return !closed_ && generation == generation_ && !closed_channels_.contains(id);
}

bool BridgeCore::close_channel(std::uint64_t generation, std::uint32_t id) {
  std::lock_guard lock(mu_);
  if (closed_ || generation != generation_) return true;  // gone with its page already
  // At the limit of 65536 ids a new one is refused, yet closing an id that is already recorded
  // still succeeds.
  if (closed_channels_.size() >= kMaxClosedChannels && !closed_channels_.contains(id)) return false;
  closed_channels_.insert(id);
  std::erase_if(queue_, [&](const Outbound& o) { return !o.is_event && o.callback == id; });
  return true;
}

bool BridgeCore::emit_event(std::string_view event, std::string payload_json) {
  if (!valid_event_name(event) || !nlohmann::json::accept(payload_json)) return false;
  std::lock_guard lock(mu_);
  if (closed_) return false;
  push_locked({true, 0, std::string(event), 0, std::move(payload_json)});
  return true;
}

bool BridgeCore::deliver(std::uint64_t generation, std::uint32_t callback, std::string json_text) {
  if (!nlohmann::json::accept(json_text)) return false;
  std::lock_guard lock(mu_);
  if (closed_ || generation != generation_) return false;
  push_locked({false, generation, {}, callback, std::move(json_text)});
  return true;
}

void BridgeCore::push_locked(Outbound item) {
  // The caller holds `mu_`. Three pushes before the main thread gets to run cost one post and
  // arrive as one batch of three.
  queue_.push_back(std::move(item));
  if (scheduled_) return;
  scheduled_ = true;
  post_to_main([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->flush();
  });
}

void BridgeCore::flush() {
  std::vector<Outbound> batch;
  Flusher flusher;
  {
    std::lock_guard lock(mu_);
    // Cleared under the same lock as the swap: a later push finds the queue taken and posts its
    // own flush.
    scheduled_ = false;
    batch.swap(queue_);
    flusher = flusher_;
  }
  if (flusher && !batch.empty()) flusher(std::move(batch));
}

}  // namespace zelk::shell::detail
