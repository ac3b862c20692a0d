#pragma once

#include "zelk/shell/plugin.hpp"
#include "zelk/shell/shell_config.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

namespace zelk::shell::detail {

// What the window and webview parts look at: the shell's one window (null once destroyed),
// its view, and the window's configuration.
struct WindowParts {
  GtkWidget* const* window = nullptr;
  WebKitWebView* view = nullptr;
  const WindowConfig* config = nullptr;
  std::string label;
  bool developer_tools = false;
};

// Queries on the window ("main"), the maximise toggle; the mobile-only queries answer an
// error. The webview part: the one view's place and size, and the developer tools toggle
// where they are built in.
std::unique_ptr<Plugin> make_window_plugin(WindowParts parts);
std::unique_ptr<Plugin> make_webview_plugin(WindowParts parts);

}  // namespace zelk::shell::detail
