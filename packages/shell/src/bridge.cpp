/*
 * Connects a page in the web view with native code in both directions. A script message arrives in
 * on_script_message(), passes the checks in handle() and goes on through dispatch() to the event
 * commands, a plugin or the application's handler, with a Reply that settles the page's promise.
 * In the other direction the shared BridgeCore hands batches to flush(), which turns them into
 * script calls. Token, listener table and generation belong to one page load, so
 * on_load_committed() must run for each new page before its handshake, or that handshake is
 * refused.
 */
#include "bridge.hpp"

#include "callback_guard.hpp"
#include "glib_ptr.hpp"
#include "main_thread.hpp"
#include "page_message.hpp"
#include "zelk/shell/random_token.hpp"
#include "zelk/shell/origin.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace zelk::shell::detail {
namespace {

using nlohmann::json;

// Answers through WebKit on the main thread; a page that has gone meanwhile gets nothing.
class WebReplySlot final : public ReplySlot {
 public:
  // Takes its own references to the reply and the context, because the answer may come long after
  // the signal handler has returned. finish() gives them back.
  WebReplySlot(WebKitScriptMessageReply* reply, JSCContext* context, std::weak_ptr<BridgeCore> core,
               std::uint64_t generation)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))),
        core_(std::move(core)),
        generation_(generation) {}

  // The pointers are copied into the task, so the slot may be destroyed as soon as this returns.
  // The task drops both references whether or not the page is still there, which is why a second
  // call would release them twice.
  void finish(bool ok, std::string json_text) override {
    // An answer given on the main thread (a refusal, an inline command) goes out at once.
    run_on_main([reply = reply_, context = context_, core = core_, generation = generation_, ok,
                  text = std::move(json_text)] {
      auto live = core.lock();
      if (live && live->is_current(generation)) {
        // The text goes in unquoted and so must already be JSON: a successful 5 becomes {"ok":5},
        // a refusal "no" becomes {"err":"no"}. The page receives the envelope as a string.
        std::string envelope = fmt::format("{{\"{}\":{}}}", ok ? "ok" : "err", text);
        GObjectPtr<JSCValue> value(jsc_value_new_string(context, envelope.c_str()));
        webkit_script_message_reply_return_value(reply, value.get());
      }
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::weak_ptr<BridgeCore> core_;
  std::uint64_t generation_;
};

std::string args_error(std::string_view key, std::string_view command, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

// Only the name is quoted here; the payload must be JSON text already. Event "tick", id 3 and
// payload 5 give {"event":"tick","id":3,"payload":5}.
std::string event_object(std::string_view event, std::uint32_t id, std::string_view payload) {
  return fmt::format("{{\"event\":{},\"id\":{},\"payload\":{}}}", json(event).dump(), id, payload);
}

}  // namespace

Bridge::Bridge(WebKitWebView* view, WebKitUserContentManager* content, Config config)
    : view_(view), content_(content), config_(std::move(config)), core_(std::make_shared<BridgeCore>()) {
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, kMessageHandlerName, nullptr);
  // The detail after "::" limits the signal to messages posted to this handler name.
  std::string signal = fmt::format("script-message-with-reply-received::{}", kMessageHandlerName);
  signal_id_ = g_signal_connect(content_, signal.c_str(), G_CALLBACK(&Bridge::on_script_message), this);

  // Only pages of the application's origins get the bridge script; others still reach the
  // message handler directly and are refused there.
  std::vector<std::string> patterns;
  for (const auto& o : config_.ipc_origins) patterns.push_back(o + "/*");
  // These pointers refer to the strings in `patterns`, so that vector must be complete before the
  // first one is taken and must outlive the script's creation. WebKit expects the list to end with
  // a null.
  std::vector<const char*> allow;
  for (const auto& p : patterns) allow.push_back(p.c_str());
  allow.push_back(nullptr);
  WebKitUserScript* script =
      webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow.data(), nullptr);
  webkit_user_content_manager_add_script(content_, script);
  // The content manager holds its own reference to the script, so ours can go.
  webkit_user_script_unref(script);

  core_->set_flusher([this](std::vector<Outbound>&& batch) { flush(std::move(batch)); });
}

Bridge::~Bridge() {
  core_->close();
  // The handler was connected with a raw `this`, so it has to be disconnected before the object is
  // gone.
  if (signal_id_) g_signal_handler_disconnect(content_, signal_id_);
  webkit_user_content_manager_unregister_script_message_handler(content_, kMessageHandlerName);
}

// Clearing the token reopens the handshake for the new page, and flush() sends nothing until that
// has happened. The event id counter is left running, so ids continue across page loads.
void Bridge::on_load_committed() {
  core_->begin_generation();
  token_.clear();
  listeners_.clear();
}

bool Bridge::page_is_own_origin() const {
  const char* uri = webkit_web_view_get_uri(view_);
  if (!uri) return false;
  auto origin = origin_of(uri);
  return std::find(config_.ipc_origins.begin(), config_.ipc_origins.end(), origin) != config_.ipc_origins.end();
}

gboolean Bridge::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                   gpointer data) {
  auto* self = static_cast<Bridge*>(data);
  // Declared outside the guarded block so that it survives an exception there and can still be
  // answered below.
  std::optional<Reply> answer;
  guarded_limited("the page's message", self->message_warnings_, [&] {
    // The slot remembers the generation at the message's arrival; if another page load begins
    // before the answer, finish() discards it.
    answer.emplace(std::make_unique<WebReplySlot>(reply, jsc_value_get_context(value), self->core_,
                                                  self->core_->generation()));
    if (!jsc_value_is_string(value)) return answer->reject_text("invoke refused: malformed message");
    // As bytes: a C string would end the message at its first NUL and hide what follows.
    GBytes* bytes = jsc_value_to_string_as_bytes(value);
    gsize length = 0;
    // g_bytes_get_data may return null for empty data, so both that and missing bytes become an
    // empty message.
    const auto* data = static_cast<const char*>(bytes ? g_bytes_get_data(bytes, &length) : nullptr);
    std::string message(data ? data : "", data ? length : 0);
    if (bytes) g_bytes_unref(bytes);
    if (message.size() > kMaxMessageBytes) return answer->reject_text("invoke refused: the message is too large");
    self->handle(message, *answer);
  });
  // Whatever went wrong above, the page's promise settles.
  if (answer && answer->pending()) answer->reject_text("invoke failed: the shell could not handle the message");
  // TRUE tells WebKit that the message is taken care of, even when the answer comes later.
  return TRUE;
}

void Bridge::handle(const std::string& text, Reply& reply) {
  auto message = read_page_message(text);
  if (!message) {
    reply.reject_text(message.error());
    return;
  }
  if (!page_is_own_origin()) {
    reply.reject_text("invoke refused: the page is not of the application's origin");
    return;
  }
  if (message->kind == PageMessage::Kind::Hello) {
    // The bridge script runs before any page script, so the first handshake of a page load
    // is ours; any later one is refused.
    if (!token_.empty()) {
      reply.reject_text("invoke refused: this page already holds its token");
      return;
    }
    token_ = random_token();
    reply.resolve(json{{"token", token_}, {"window", config_.window_label}});
    return;
  }
  // The empty case is tested separately: before the handshake token_ is empty, and a message with
  // an empty token would otherwise match it.
  if (token_.empty() || message->token != token_) {
    reply.reject_text("invoke refused: the page token is missing or stale");
    return;
  }
  std::string cmd = std::move(message->command);
  std::string args = std::move(message->args_json);
  if (cmd.empty()) {
    reply.reject_text("invoke refused: no command name");
    return;
  }
  // Malformed arguments are refused here for every command; the invocation then carries the
  // original text, not this parsed value.
  auto parsed = read_invoke_args(cmd, args);
  if (!parsed) {
    reply.reject_text(parsed.error());
    return;
  }
  if (cmd == kChannelCloseCommand) return close_channel(*parsed, reply);
  Invocation invocation{std::move(cmd),       std::move(args),      config_.window_label, core_->generation(),
                        core_->stop_token(), std::move(reply), core_};
  dispatch(std::move(invocation));
}

void Bridge::close_channel(const json& args, Reply& reply) {
  // The page's own channel bookkeeping, not a plugin command: no grant is needed.
  const std::string_view command = "close";
  auto it = args.find("id");
  if (it == args.end()) {
    return reply.reject_text(args_error("id", command, "command close missing required key id"));
  }
  // The range is checked before the narrowing cast. 1 and 4294967295 pass, while 0, -1, 1.0, "1"
  // and 4294967296 are refused.
  if (!it->is_number_unsigned() || it->get<std::uint64_t>() == 0 || it->get<std::uint64_t>() > UINT32_MAX) {
    return reply.reject_text(args_error("id", command, "expected a channel id (an unsigned 32-bit integer)"));
  }
  if (!core_->close_channel(core_->generation(), static_cast<std::uint32_t>(it->get<std::uint64_t>()))) {
    return reply.reject_text("this page has closed too many channels");
  }
  reply.resolve(json(nullptr));
}

void Bridge::dispatch(Invocation invocation) {
  const std::string cmd = invocation.command;
  if (cmd.starts_with("plugin:")) {
    auto bar = cmd.find('|');
    if (bar == std::string::npos) {
      invocation.reply.reject_text(acl_refusal(cmd));
      return;
    }
    // The origin argument is simply true because handle() has already turned away other origins.
    // Without a grant table every plugin command is refused.
    if (auto granted = config_.grants ? config_.grants->check(cmd, config_.window_label, true)
                                      : std::expected<void, std::string>(std::unexpected(acl_refusal(cmd)));
        !granted) {
      invocation.reply.reject_text(granted.error());
      return;
    }
    // "plugin:" is 7 characters long. For "plugin:dialog|open" the bar is at 13, so the plugin is
    // the 6 characters from 7, "dialog", and the command is "open".
    std::string plugin = cmd.substr(7, bar - 7);
    std::string command = cmd.substr(bar + 1);
    // Event commands need a grant like the others, but are answered here before the plugin map is
    // consulted.
    if (plugin == "event") {
      event_plugin(command, std::move(invocation));
      return;
    }
    Plugin* target = nullptr;
    if (config_.plugins) {
      if (auto it = config_.plugins->find(plugin); it != config_.plugins->end()) target = it->second;
    }
    if (!target) {
      invocation.reply.reject_text(fmt::format("plugin {} not found", plugin));
      return;
    }
    target->invoke(command, std::move(invocation));
    return;
  }
  if (!invoke_handler_) {
    invocation.reply.reject_text(fmt::format("command {} not found", cmd));
    return;
  }
  invoke_handler_(std::move(invocation));
}

void Bridge::event_plugin(std::string_view command, Invocation invocation) {
  // The text was read by the same rule before dispatch.
  json args = read_invoke_args(command, invocation.args_json).value_or(json::object());
  auto& reply = invocation.reply;
  auto event_arg = [&](std::string& out) -> bool {
    auto it = args.find("event");
    if (it == args.end()) {
      reply.reject_text(args_error("event", command, fmt::format("command {} missing required key event", command)));
      return false;
    }
    if (!it->is_string() || !valid_event_name(it->get<std::string>())) {
      reply.reject_text(args_error(
          "event", command, "event names may only hold letters, digits, '-', '/', ':' and '_', and not be empty"));
      return false;
    }
    out = it->get<std::string>();
    return true;
  };
  // Unlike the id in close_channel(), zero is accepted here.
  auto id_arg = [&](const char* key, std::uint32_t& out) -> bool {
    auto it = args.find(key);
    if (it == args.end()) {
      reply.reject_text(args_error(key, command, fmt::format("command {} missing required key {}", command, key)));
      return false;
    }
    if (!it->is_number_unsigned() || it->get<std::uint64_t>() > UINT32_MAX) {
      reply.reject_text(args_error(key, command, "expected an unsigned 32-bit integer"));
      return false;
    }
    out = static_cast<std::uint32_t>(it->get<std::uint64_t>());
    return true;
  };
  std::string event;
  if (command == "listen") {
    std::uint32_t handler = 0;
    if (!event_arg(event) || !id_arg("handler", handler)) return;
    std::uint32_t id = next_event_id_++;
    listeners_[id] = {event, handler};
    // The id is answered before the hook runs, so it goes out ahead of a current value the hook
    // sends at once.
    reply.resolve(json(id));
    if (listen_hook_) {
      // The hook may keep this function for later. The weak pointer avoids keeping the core alive,
      // and the generation ties the payload to the page that subscribed.
      listen_hook_(event, [core = std::weak_ptr<BridgeCore>(core_), generation = invocation.generation, handler,
                           event, id](std::string payload) {
        if (auto live = core.lock()) live->deliver(generation, handler, event_object(event, id, payload));
      });
    }
  } else if (command == "unlisten") {
    std::uint32_t id = 0;
    if (!event_arg(event) || !id_arg("eventId", id)) return;
    // The entry goes only if id and event name both match; an unknown id still resolves with null,
    // so unlistening twice does no harm.
    if (auto it = listeners_.find(id); it != listeners_.end() && it->second.event == event) listeners_.erase(it);
    reply.resolve(json(nullptr));
  } else if (command == "emit" || command == "emit_to") {
    if (!event_arg(event)) return;
    if (command == "emit_to") {
      if (!args.contains("target")) {
        reply.reject_text(args_error("target", command, "command emit_to missing required key target"));
        return;
      }
      auto named = target_names(args["target"], config_.window_label);
      if (!named) {
        reply.reject_text(args_error("target", command, named.error()));
        return;
      }
      // A well-formed target that does not name this window is no error: the call resolves and
      // nothing is emitted.
      if (!*named) {
        reply.resolve(json(nullptr));
        return;
      }
    }
    core_->emit_event(event, args.value("payload", json(nullptr)).dump());
    reply.resolve(json(nullptr));
  } else {
    reply.reject_text(fmt::format("command plugin:event|{} not found", command));
  }
}

// Builds calls such as window.__ZELK_IPC__.deliver("token",[[5,1],[6,2]]); where each pair is a
// callback id and its payload, in batch order.
void Bridge::flush(std::vector<Outbound>&& batch) {
  if (token_.empty()) return;  // no page holds the bridge yet
  const std::uint64_t generation = core_->generation();
  const std::string head = fmt::format("window.__ZELK_IPC__.deliver({},[", json(token_).dump());
  std::string script = head;
  bool first = true;
  auto run = [&] {
    // With nothing added since the last run there is no script to evaluate, for example when no
    // listener matched.
    if (first) return;
    script += "]);";
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    script = head;
    first = true;
  };
  auto add = [&](std::uint32_t callback, std::string_view payload) {
    if (!first) script += ',';
    first = false;
    script += fmt::format("[{},{}]", callback, payload);
    // The size is tested after adding, so a script may pass 1048576 bytes by its last item; one
    // item is never split. run() then resets the text, and the next item starts without a comma.
    if (script.size() > (1u << 20)) run();  // keep single scripts small
  };
  for (const auto& item : batch) {
    if (item.is_event) {
      // Listeners are matched at flush time, not when the event was emitted. Each gets its own
      // copy carrying its subscription id.
      for (const auto& [id, listener] : listeners_) {
        if (listener.event == item.event) add(listener.callback, event_object(item.event, id, item.payload));
      }
    } else if (item.generation == generation) {
      // Messages addressed to a callback of an earlier page load are dropped, since the same
      // number could mean something else in the current page.
      add(item.callback, item.payload);
    }
  }
  run();
}

}  // namespace zelk::shell::detail
