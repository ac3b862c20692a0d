#pragma once

#include "bridge_core.hpp"
#include "page_message.hpp"
#include "warning_limit.hpp"
#include "zelk/shell/grant_table.hpp"
#include "zelk/shell/invoke.hpp"
#include "zelk/shell/plugin.hpp"

#include <webkit2/webkit2.h>

#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

namespace zelk::shell::detail {

extern const char* const kBridgeScript;
inline constexpr const char* kMessageHandlerName = "zelk";

// The main-thread half of one window's IPC bridge: receives the page's messages, checks
// who sent them, dispatches invokes (plugins through the grant table, the rest to the
// application) and delivers events and channel messages to the page.
class Bridge {
 public:
  struct Config {
    std::string window_label;
    std::vector<std::string> ipc_origins;
    const GrantTable* grants = nullptr;
    const std::map<std::string, Plugin*, std::less<>>* plugins = nullptr;
  };

  Bridge(WebKitWebView* view, WebKitUserContentManager* content, Config config);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  void set_invoke_handler(InvokeHandler handler) { invoke_handler_ = std::move(handler); }
  void set_listen_hook(ListenHook hook) { listen_hook_ = std::move(hook); }
  std::shared_ptr<BridgeCore> core() const { return core_; }

  // A new document committed in the view.
  void on_load_committed();

 private:
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self);
  void handle(const std::string& text, Reply& reply);
  void close_channel(const nlohmann::json& args, Reply& reply);
  void dispatch(Invocation invocation);
  void event_plugin(std::string_view command, Invocation invocation);
  void flush(std::vector<Outbound>&& batch);
  bool page_is_own_origin() const;

  WebKitWebView* view_;
  WebKitUserContentManager* content_;
  Config config_;
  gulong signal_id_ = 0;
  std::shared_ptr<BridgeCore> core_;
  InvokeHandler invoke_handler_;
  ListenHook listen_hook_;

  std::string token_;  // the current page's, empty until its handshake
  struct Listener {
    std::string event;
    std::uint32_t callback;
  };
  std::map<std::uint32_t, Listener> listeners_;
  std::uint32_t next_event_id_ = 1;
  WarningLimit message_warnings_;  // the page decides how often its messages fail
};

}  // namespace zelk::shell::detail
