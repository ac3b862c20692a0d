#pragma once
// Stand-ins for the few WebKitGTK and JavaScriptCore calls of the IPC bridge, so that the
// bridge's own code runs without a web process: the content manager is a GObject with the
// same signal, script values are GObjects holding their text, and what the bridge sends to
// the page (replies, evaluated scripts) is recorded.

#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <vector>

namespace zelk::shell::fake {

// One posted message's reply, as the page would receive it.
struct PageReply {
  int refs = 1;
  std::optional<std::string> value;  // the bridge's answer, once returned
};

// A content manager with the bridge's signal; unref with g_object_unref.
WebKitUserContentManager* content_manager_new();

// The page posts `text` (as a JS string, or as another kind of value); `reply` is the
// caller's and freed with reply_free once the bridge has let go of it.
void post(WebKitUserContentManager* content, const std::string& text, bool is_string, PageReply* reply);
void reply_free(PageReply* reply);

// The view the bridge asks for its URI and runs delivery scripts in.
WebKitWebView* web_view();
void set_page_uri(std::string uri);
std::vector<std::string> take_scripts();

}  // namespace zelk::shell::fake
