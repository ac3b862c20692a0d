#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace zelk::shell {

// Where channel messages go: the bridge of a window, or a stand-in in tests and tools.
class ChannelSink {
 public:
  virtual ~ChannelSink() = default;
  virtual std::expected<void, std::string> send_to_channel(std::uint64_t generation, std::uint32_t id,
                                                           std::string json_text) = 0;
  virtual bool channel_open(std::uint64_t generation, std::uint32_t id) const = 0;
};

// Where an invoke's answer goes; `finish` is called exactly once, from any thread.
class ReplySlot {
 public:
  virtual ~ReplySlot() = default;
  virtual void finish(bool ok, std::string json_text) = 0;
};

// Native end of a page's Channel. Thread-safe. Messages reach the page in the order they
// were sent; once the page closed the channel or is gone itself (reload, navigation, window
// closed) every send fails and is_open() turns false, so forwarders know to stop.
class ChannelSender {
 public:
  ChannelSender() = default;
  ChannelSender(std::weak_ptr<ChannelSink> sink, std::uint64_t generation, std::uint32_t id)
      : sink_(std::move(sink)), generation_(generation), id_(id) {}

  std::uint32_t id() const { return id_; }
  bool is_open() const;
  std::expected<void, std::string> send_json(std::string json_text) const;
  template <class Json>
  std::expected<void, std::string> send(const Json& value) const {
    return send_json(value.dump(-1, ' ', false, Json::error_handler_t::replace));
  }

 private:
  std::weak_ptr<ChannelSink> sink_;
  std::uint64_t generation_ = 0;
  std::uint32_t id_ = 0;
};

// The answer to one invoke. Callable from any thread, once; the page's promise resolves
// with the value or rejects with exactly the value given (a plain string or an object).
// A reply for a page that has since gone is dropped. Destroyed unanswered, it rejects.
class Reply {
 public:
  Reply() = default;
  explicit Reply(std::unique_ptr<ReplySlot> slot) : slot_(std::move(slot)) {}
  Reply(Reply&&) noexcept = default;
  // A reply whose answer goes to `fn` (tests, tools).
  static Reply to(std::function<void(bool ok, std::string json_text)> fn);
  Reply& operator=(Reply&& other) noexcept;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply();

  void resolve_json(std::string json_text);
  void reject_json(std::string json_text);
  void reject_text(std::string_view text) { reject(nlohmann::json(text)); }
  // Text that is not valid UTF-8 is sent with replacement characters, never thrown.
  template <class Json>
  void resolve(const Json& value) {
    resolve_json(value.dump(-1, ' ', false, Json::error_handler_t::replace));
  }
  // Resolves with the value, or rejects with the error text.
  template <class Json>
  void settle(const std::expected<Json, std::string>& answer) {
    if (answer) {
      resolve(*answer);
    } else {
      reject_text(answer.error());
    }
  }
  template <class Json>
  void reject(const Json& value) {
    reject_json(value.dump(-1, ' ', false, Json::error_handler_t::replace));
  }

  bool pending() const { return slot_ != nullptr; }

 private:
  void finish(bool ok, std::string json_text);
  std::unique_ptr<ReplySlot> slot_;
};

// One call from the page, as handed to the application's handler (on the main thread).
struct Invocation {
  std::string command;
  std::string args_json;  // the arguments object exactly as the page serialised it
  std::string window_label;
  std::uint64_t generation = 0;
  std::stop_token stop;  // requested once the page that asked is gone
  Reply reply;
  std::weak_ptr<ChannelSink> channels;

  // The sender for a channel the page passed in its arguments (see channel_ref).
  ChannelSender channel(std::uint32_t id) const { return ChannelSender(channels, generation, id); }
};

// A Channel travels in the arguments as {"__zelkChannel": <id>}; none for any other value.
// The page closes one with invoke("plugin:channel|close", {id}).
std::optional<std::uint32_t> channel_ref(const nlohmann::json& value);
inline constexpr std::string_view kChannelKey = "__zelkChannel";
inline constexpr std::string_view kChannelCloseCommand = "plugin:channel|close";

using InvokeHandler = std::function<void(Invocation)>;

// Thread-safe handle for native events to the page. Events emitted while no page listens
// (or before the window exists) reach nobody.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual bool emit_event(std::string_view event, std::string payload_json) = 0;
};

class EventEmitter {
 public:
  EventEmitter() = default;
  explicit EventEmitter(std::weak_ptr<EventSink> sink) : sink_(std::move(sink)) {}
  // Delivers `payload_json` to every listener of `event`; false for an invalid event name.
  bool emit_json(std::string_view event, std::string payload_json) const;
  template <class Json>
  bool emit(std::string_view event, const Json& payload) const {
    return emit_json(event, payload.dump(-1, ' ', false, Json::error_handler_t::replace));
  }

 private:
  std::weak_ptr<EventSink> sink_;
};

// Called on the main thread after the page subscribed to `event`; `send_to_listener`
// delivers one payload to that subscription only (e.g. the current value of a state).
using ListenHook = std::function<void(std::string_view event, std::function<void(std::string)> send_to_listener)>;

// Event names: letters, digits, '-', '/', ':' and '_', not empty.
bool valid_event_name(std::string_view name);

}  // namespace zelk::shell
