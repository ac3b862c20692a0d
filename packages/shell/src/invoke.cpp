/*
 * Carries answers, channel messages and events from commands back to a page. A Reply owns a slot
 * that its first answer empties, and dropping or overwriting a pending one rejects it so the
 * caller still hears back. Channel and event senders hold their sink weakly and lock it for each
 * use, so they can outlive the window and then report failure.
 */
#include "zelk/shell/invoke.hpp"

#include <fmt/format.h>

namespace zelk::shell {
namespace {

class FunctionSlot final : public ReplySlot {
 public:
  explicit FunctionSlot(std::function<void(bool, std::string)> fn) : fn_(std::move(fn)) {}
  void finish(bool ok, std::string json_text) override { fn_(ok, std::move(json_text)); }

 private:
  std::function<void(bool, std::string)> fn_;
};

}  // namespace

bool ChannelSender::is_open() const {
  auto sink = sink_.lock();
  return sink && sink->channel_open(generation_, id_);
}

std::expected<void, std::string> ChannelSender::send_json(std::string json_text) const {
  auto sink = sink_.lock();
  if (!sink) return std::unexpected(fmt::format("channel {} is closed: its window is gone", id_));
  return sink->send_to_channel(generation_, id_, std::move(json_text));
}

Reply Reply::to(std::function<void(bool, std::string)> fn) {
  return Reply(std::make_unique<FunctionSlot>(std::move(fn)));
}

Reply& Reply::operator=(Reply&& other) noexcept {
  // Without this test, moving a pending reply onto itself would reject it.
  if (this != &other) {
    if (slot_) finish(false, nlohmann::json("the command ended without an answer").dump());
    slot_ = std::move(other.slot_);
  }
  return *this;
}

Reply::~Reply() {
  // The slot's callback runs inside a destructor here, so an exception from it would terminate the
  // program.
  if (slot_) finish(false, nlohmann::json("the command ended without an answer").dump());
}

void Reply::finish(bool ok, std::string json_text) {
  // Emptying slot_ before the call makes a second or nested answer find nothing to finish.
  auto slot = std::move(slot_);
  if (slot) slot->finish(ok, std::move(json_text));
}

void Reply::resolve_json(std::string json_text) { finish(true, std::move(json_text)); }
void Reply::reject_json(std::string json_text) { finish(false, std::move(json_text)); }

std::optional<std::uint32_t> channel_ref(const nlohmann::json& value) {
  if (!value.is_object() || value.size() != 1) return std::nullopt;
  auto it = value.find(kChannelKey);
  if (it == value.end() || !it->is_number_integer()) return std::nullopt;
  if (!it->is_number_unsigned() && it->get<std::int64_t>() < 0) return std::nullopt;
  auto id = it->get<std::uint64_t>();
  // 4294967296 fits the 64-bit read but would narrow to 0 in the cast, so the range is checked
  // first.
  if (id == 0 || id > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(id);
}

bool EventEmitter::emit_json(std::string_view event, std::string payload_json) const {
  if (!valid_event_name(event)) return false;
  auto sink = sink_.lock();
  return sink && sink->emit_event(event, std::move(payload_json));
}

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  // Only ASCII ranges pass, so the bytes of a UTF-8 `é` fail whatever the locale.
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
              c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace zelk::shell
