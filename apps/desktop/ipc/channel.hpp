#pragma once

#include <expected>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace zelk::desktop {

// One per-call channel from the native side to the page. A failed send (page gone,
// channel closed) tells the sender to stop; is_closed() tells it without sending, so a
// forwarder with nothing to send still ends once the page closed the channel or left.
class ChannelHandle {
 public:
  virtual ~ChannelHandle() = default;
  virtual std::expected<void, std::string> send(const nlohmann::ordered_json& message) = 0;
  // True once no send can succeed any more. Hosts that cannot tell answer false.
  virtual bool is_closed() const { return false; }
};

// Supplied by the host (the window's bridge, the headless runner): turns the JSON
// that the page passed for a channel argument into a handle.
class ChannelFactory {
 public:
  virtual ~ChannelFactory() = default;
  // The error text becomes the argument error's reason.
  virtual std::expected<std::shared_ptr<ChannelHandle>, std::string> make_channel(
      const nlohmann::ordered_json& arg) = 0;
};

}  // namespace zelk::desktop
