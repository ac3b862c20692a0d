/*
 * Passes the latest McpConfig from sender to receiver through one shared object, where each new
 * value replaces the last.
 */
#include "config/channel.hpp"

namespace zelk::mcp {

std::pair<ConfigChannel::Sender, ConfigChannel::Receiver> ConfigChannel::create(McpConfig initial) {
  auto ch = std::make_shared<ConfigChannel>(std::move(initial));
  return {Sender(ch), Receiver(ch)};
}

ConfigChannel::Sender::~Sender() {
  // A moved-from sender holds a null pointer and must not mark the channel closed.
  if (!ch_) return;
  ch_->sender_alive_ = false;
  ch_->changed_.notify_all();
}

std::expected<void, McpConfig> ConfigChannel::Sender::send(McpConfig value) {
  if (!ch_->receiver_alive_) return std::unexpected(std::move(value));
  {
    std::unique_lock lock(ch_->lock_);
    ch_->value_ = std::move(value);
  }
  // Raised only after the value is stored, so whoever sees the new number borrows that value or a
  // later one.
  ch_->version_.fetch_add(1);
  ch_->changed_.notify_all();
  return {};
}

ConfigChannel::Receiver::~Receiver() {
  if (ch_) ch_->receiver_alive_ = false;
}

McpConfig ConfigChannel::Receiver::borrow() const {
  std::shared_lock lock(ch_->lock_);
  return ch_->value_;
}

uint64_t ConfigChannel::Receiver::version() const { return ch_->version_.load(); }
bool ConfigChannel::Receiver::closed() const { return !ch_->sender_alive_; }

}  // namespace zelk::mcp
