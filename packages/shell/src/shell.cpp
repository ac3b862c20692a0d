/*
 * Builds the GTK window with its WebKit view, connects it to the bridge and the plugins, and runs
 * the main loop until the window is gone. Plugins are registered first; run then starts GTK,
 * open_window creates the context, view, bridge and window in that order, the page load begins,
 * and the setup hook gets the Impl as its handle. WebKit and GTK signals come back to static
 * handlers that receive the Impl as their data pointer. The window pointer turns null on
 * destruction, and the paths that close the window check it first.
 */
#include "zelk/shell/shell.hpp"

#include "asset_scheme.hpp"
#include "bridge.hpp"
#include "callback_guard.hpp"
#include "glib_ptr.hpp"
#include "main_thread.hpp"
#include "navigation.hpp"
#include "plugins/window_plugin.hpp"
#include "zelk/shell/builtin_plugins.hpp"
#include "zelk/core/try.hpp"

#include <fmt/format.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>

namespace zelk::shell {

// Holds what the signal handlers and plugins share. Its address, and that of window, are handed
// out to them, so it must stay in one place; Shell keeps it behind a unique_ptr.
struct Shell::Impl final : ShellHandle {
  // Held by reference, and pointers to its assets and grants are passed on, so the context has to
  // outlive the shell.
  const ShellContext& shell_context;
  ShellOptions options;
  std::vector<std::unique_ptr<Plugin>> plugins;
  // Borrowed pointers to the objects that plugins owns. std::less<> allows lookup by string_view
  // without building a string.
  std::map<std::string, Plugin*, std::less<>> plugin_index;

  GtkWidget* window = nullptr;
  WebKitWebContext* web_context = nullptr;
  WebKitUserContentManager* content = nullptr;
  WebKitWebView* view = nullptr;
  detail::AssetScheme scheme;
  detail::NavigationPolicy navigation;
  std::unique_ptr<detail::Bridge> bridge;
  const WindowConfig* window_config = nullptr;
  bool reloaded_after_crash = false;  // until the reloaded page has finished loading

  Impl(const ShellContext& ctx, ShellOptions opts) : shell_context(ctx), options(std::move(opts)) {}

  // bridge is null before open_window and again after the loop has ended, so these calls are valid
  // only in between, from the setup hook on.
  void set_invoke_handler(InvokeHandler handler) override { bridge->set_invoke_handler(std::move(handler)); }
  void set_listen_hook(ListenHook hook) override { bridge->set_listen_hook(std::move(hook)); }
  EventEmitter emitter() override { return EventEmitter(bridge->core()); }
  const ShellContext& context() const override { return shell_context; }
  // Destroying the window is what ends the loop, through its destroy handler. The check happens
  // when the posted callback runs, so a second quit finds null and does nothing.
  void quit() override {
    detail::post_to_main([this] {
      if (window) gtk_widget_destroy(window);
    });
  }

  void open_window(const WindowConfig& config);
  void open_external(const std::string& uri);

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                  gpointer self);
  void add_core_plugins();
};

namespace {

// An icon is used only if its bytes match its size, four per pixel: 32x32 needs 4096. Otherwise
// the default icon stays as it was.
void set_window_icon(const Icon& icon) {
  if (icon.width == 0 || icon.rgba.size() != static_cast<size_t>(icon.width) * icon.height * 4) return;
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  detail::GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8,
                                                                 static_cast<int>(icon.width),
                                                                 static_cast<int>(icon.height),
                                                                 static_cast<int>(icon.width * 4)));
  g_bytes_unref(bytes);
  gtk_window_set_default_icon(pixbuf.get());
}

void apply_window_config(GtkWindow* window, const WindowConfig& w) {
  gtk_window_set_title(window, w.title.c_str());
  gtk_window_set_default_size(window, static_cast<int>(w.width), static_cast<int>(w.height));
  GdkGeometry hints{};
  int mask = 0;
  // A hint covers both sides, so a side that is not configured gets a value that hardly limits it:
  // 0 for the minimum, G_MAXSHORT for the maximum. With only a max_width of 800 the hint is
  // 800x32767; with no limits at all, no hints are set.
  if (w.min_width || w.min_height) {
    hints.min_width = static_cast<int>(w.min_width.value_or(0));
    hints.min_height = static_cast<int>(w.min_height.value_or(0));
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (w.max_width || w.max_height) {
    hints.max_width = static_cast<int>(w.max_width.value_or(G_MAXSHORT));
    hints.max_height = static_cast<int>(w.max_height.value_or(G_MAXSHORT));
    mask |= GDK_HINT_MAX_SIZE;
  }
  if (mask) gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(mask));
  gtk_window_set_resizable(window, w.resizable);
  gtk_window_set_decorated(window, w.decorations);
  gtk_window_set_deletable(window, w.closable);
  gtk_window_set_skip_taskbar_hint(window, w.skip_taskbar);
  gtk_window_set_keep_above(window, w.always_on_top);
  gtk_window_set_keep_below(window, w.always_on_bottom);
  gtk_window_set_accept_focus(window, w.focusable);
  gtk_window_set_focus_on_map(window, w.focus);
  if (w.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  if (w.x && w.y) gtk_window_move(window, static_cast<int>(*w.x), static_cast<int>(*w.y));
  if (w.maximized) gtk_window_maximize(window);
  if (w.fullscreen) gtk_window_fullscreen(window);
}

}  // namespace

// An application's hook replaces the GTK way altogether. Without one, a failure is only logged, as
// the callers are signal handlers with no one to report to.
void Shell::Impl::open_external(const std::string& uri) {
  if (options.open_external) {
    options.open_external(uri);
    return;
  }
  detail::GErrorPtr error;
  if (!gtk_show_uri_on_window(window ? GTK_WINDOW(window) : nullptr, uri.c_str(), GDK_CURRENT_TIME, error.out())) {
    g_warning("zelk shell: cannot open an address in the browser: %s", error.message().c_str());
  }
}

// WebKit asks here before a navigation or a new window goes ahead. Returning TRUE says the
// decision has been made, so use or ignore must have been called on the way.
gboolean Shell::Impl::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                       gpointer data) {
  // Responses are left to WebKit's default handling; they are not navigation decisions, so the
  // cast below would not fit them.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* self = static_cast<Impl*>(data);
  // The lambda itself returns only TRUE, so FALSE can only be the fallback for a failure inside
  // it.
  const gboolean handled = detail::guarded("the navigation policy", FALSE, [&]() -> gboolean {
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  switch (self->navigation.decide(uri ? uri : "", new_window)) {
    case detail::NavigationVerdict::Allow:
      webkit_policy_decision_use(decision);
      break;
    case detail::NavigationVerdict::OpenExternally:
      webkit_policy_decision_ignore(decision);
      self->open_external(uri);
      break;
    case detail::NavigationVerdict::Refuse:
      webkit_policy_decision_ignore(decision);
      break;
  }
  return TRUE;
  });
  if (!handled) webkit_policy_decision_ignore(decision);  // a failed decision refuses
  return TRUE;
}

GtkWidget* Shell::Impl::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  // window.open() lands here without a new-window decision: same rule, never a second view.
  auto* self = static_cast<Impl*>(data);
  detail::guarded("a new-view request", [&] {
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri && self->navigation.decide(uri, true) == detail::NavigationVerdict::OpenExternally) self->open_external(uri);
  });
  // Null tells WebKit that no new view was made.
  return nullptr;
}

// Tells the bridge of each committed load and clears the crash flag once a load has finished. The
// flag is thus set only between a crash reload and the end of that load.
void Shell::Impl::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  detail::guarded("a load change", [&] {
    if (event == WEBKIT_LOAD_COMMITTED) self->bridge->on_load_committed();
    if (event == WEBKIT_LOAD_FINISHED) self->reloaded_after_crash = false;
  });
}

// At the first end the flag is set and the page reloaded. A second end before on_load_changed sees
// the load finish is only logged; one that comes after it gets a fresh reload.
void Shell::Impl::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                            gpointer data) {
  auto* self = static_cast<Impl*>(data);
  detail::guarded("the web process's end", [&] {
    const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED              ? "crashed"
                      : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit"
                                                                           : "was ended";
    // One reload brings the page back; a page that takes its process down again while
    // reloading stays down rather than looping.
    if (self->reloaded_after_crash) {
      g_warning("zelk shell: the web process %s again while the page reloaded; not reloading", why);
      return;
    }
    g_warning("zelk shell: the web process %s; reloading the page", why);
    self->reloaded_after_crash = true;
    webkit_web_view_reload(view);
  });
}

// Strips menu entries by their stock action and lets WebKit show the rest. For this signal TRUE
// suppresses the menu, so the fallback given to guarded means no menu at all when the filter
// fails.
gboolean Shell::Impl::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                      gpointer) {
  return detail::guarded("the context menu", TRUE, [&]() -> gboolean {
    // Nothing in the menu may download, or open a link or medium in a new view.
    static constexpr WebKitContextMenuAction kDropped[] = {
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK,   WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,
    };
    // Removing an item changes the menu's own list, so the walk uses a copy. Only the list cells
    // are copied and freed; the items still belong to the menu.
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* l = items; l; l = l->next) {
      auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
      const auto action = webkit_context_menu_item_get_stock_action(item);
      for (auto dropped : kDropped) {
        if (action == dropped) {
          webkit_context_menu_remove(menu, item);
          break;
        }
      }
    }
    g_list_free(items);
    return FALSE;  // show what is left
  });
}

// Connected only when options.automation is set. It reports the application's name and version to
// the session, and answers the session's request for a view with the existing one.
void Shell::Impl::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  detail::guarded("the automation start", [&] {
  const auto& meta = self->shell_context.metadata;
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, meta.name.c_str());
  webkit_application_info_set_version(info, static_cast<guint64>(meta.version.major),
                                      static_cast<guint64>(meta.version.minor),
                                      static_cast<guint64>(meta.version.patch));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                     // WebKit requires a view returned here to be controlled by automation, which
                     // open_window sets when it creates the view.
                     return static_cast<Impl*>(d)->view;
                   }),
                   self);
  });
}

// Has to run after view and window_config are set, since both are copied into parts, and before
// the page scripts are gathered from the plugin list. window is still null here, which is why its
// address is passed.
void Shell::Impl::add_core_plugins() {
  // The shell core's own parts; an application's plugin of the same name takes precedence.
  detail::WindowParts parts{&window, view, window_config, options.window_label, options.developer_tools};
  std::vector<std::unique_ptr<Plugin>> core;
  core.push_back(make_path_plugin(shell_context));
  core.push_back(detail::make_window_plugin(parts));
  core.push_back(detail::make_webview_plugin(parts));
  for (auto& plugin : core) {
    if (plugin_index.contains(plugin->name())) continue;
    // The raw pointer stays valid across the move below, which only transfers ownership.
    plugin_index[std::string(plugin->name())] = plugin.get();
    plugins.push_back(std::move(plugin));
  }
}

void Shell::Impl::open_window(const WindowConfig& config) {
  web_context = webkit_web_context_new();
  // Every page and asset comes from the program itself: no memory or disk cache of
  // resources, which only costs memory here.
  webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // Named before the view exists, so the web process has them from its start.
  if (!options.web_process_modules.empty()) {
    webkit_web_context_set_web_extensions_directory(web_context, options.web_process_modules.c_str());
  }
  // The scheme gets its fields before it is installed on the context. front() is valid because the
  // constructor adds a default origin to an empty list.
  scheme.assets = &shell_context.assets;
  scheme.policy = shell_context.config.app.security.csp;
  scheme.origin = options.ipc_origins.front();
  scheme.install(web_context);
  if (options.automation) {
    webkit_web_context_set_automation_allowed(web_context, TRUE);
    g_signal_connect(web_context, "automation-started", G_CALLBACK(&Impl::on_automation_started), this);
  }

  // Extra origins may be navigated to, but the bridge and the page scripts below are given only
  // ipc_origins.
  navigation.origins = options.ipc_origins;
  navigation.origins.insert(navigation.origins.end(), options.extra_navigable_origins.begin(),
                            options.extra_navigable_origins.end());
  const auto& plugin_config = shell_context.config.plugins;
  // The core plugins are not in the index yet, so the rule is read only if the application
  // registered a plugin named `shell` and the configuration has an entry for it.
  if (plugin_index.contains("shell") && plugin_config.contains("shell")) {
    navigation.open_rule = detail::open_rule_from_config(plugin_config["shell"]);
  }

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, options.developer_tools);
  webkit_settings_set_enable_javascript(settings, config.javascript);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // A page restored from the back-forward cache would keep a token of an ended load.
  webkit_settings_set_enable_page_cache(settings, FALSE);
  if (config.user_agent) webkit_settings_set_user_agent(settings, config.user_agent->c_str());

  content = webkit_user_content_manager_new();
  // The context, the content manager and the automation flag can be set only at construction,
  // hence g_object_new with everything prepared above.
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                      content, "settings", settings, "is-controlled-by-automation",
                                      options.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);

  window_config = &config;
  add_core_plugins();
  detail::Bridge::Config bridge_config{options.window_label, options.ipc_origins, &shell_context.grants,
                                       &plugin_index};
  bridge = std::make_unique<detail::Bridge>(view, content, std::move(bridge_config));
  std::vector<std::string> patterns;
  for (const auto& o : options.ipc_origins) patterns.push_back(o + "/*");
  std::vector<const char*> allow;
  for (const auto& p : patterns) allow.push_back(p.c_str());
  allow.push_back(nullptr);
  for (const auto& plugin : plugins) {
    const std::string source = plugin->page_script();
    if (source.empty()) continue;
    // Injected at document start and in the top frame only, so a plugin's script runs before the
    // page's own scripts and not in embedded frames.
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow.data(),
                                                      nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }

  g_signal_connect(view, "decide-policy", G_CALLBACK(&Impl::on_decide_policy), this);
  g_signal_connect(view, "create", G_CALLBACK(&Impl::on_create), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(&Impl::on_load_changed), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(&Impl::on_web_process_terminated), this);
  g_signal_connect(view, "context-menu", G_CALLBACK(&Impl::on_context_menu), this);
  g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer d) {
                     auto* self = static_cast<Impl*>(d);
                     detail::guarded("the view's close", [self] {
                       if (self->window) gtk_widget_destroy(self->window);
                     });
                   }),
                   this);

  set_window_icon(shell_context.default_window_icon);
  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  apply_window_config(GTK_WINDOW(window), config);
  // The container takes over the view's floating reference, so the view goes with the window.
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer d) {
                     auto* self = static_cast<Impl*>(d);
                     // Cleared first, so that whatever runs from close already sees the window as
                     // gone.
                     self->window = nullptr;
                     detail::guarded("the window's end", [self] {
                       if (self->bridge) self->bridge->core()->close();
                     });
                     // The destructor can also destroy the window, at a time when no loop is
                     // running and there is none to quit.
                     if (gtk_main_level() > 0) gtk_main_quit();
                   }),
                   this);
}

Shell::Shell(const ShellContext& context, ShellOptions options)
    : impl_(std::make_unique<Impl>(context, std::move(options))) {
  if (impl_->options.ipc_origins.empty()) impl_->options.ipc_origins.push_back("zelk://localhost");
}

// The bridge was built on the view and the content manager, so it goes before them, and the
// destroy handler then finds it null. After a completed run both bridge and window are null
// already; they are left over when run returned early.
Shell::~Shell() {
  if (impl_->bridge) impl_->bridge.reset();
  if (impl_->window) gtk_widget_destroy(impl_->window);
  if (impl_->content) g_object_unref(impl_->content);
  if (impl_->web_context) g_object_unref(impl_->web_context);
}

// Must come before run, since open_window reads the index and the page scripts once. The name and
// the raw pointer are taken before the move empties the argument.
void Shell::register_plugin(std::unique_ptr<Plugin> plugin) {
  impl_->plugin_index[std::string(plugin->name())] = plugin.get();
  impl_->plugins.push_back(std::move(plugin));
}

std::vector<std::string> Shell::plugin_names() const {
  std::vector<std::string> names;
  for (const auto& p : impl_->plugins) names.emplace_back(p->name());
  return names;
}

// Blocks until the window is gone. A missing display or an unknown window label returns an error
// before anything is opened.
std::expected<void, std::string> Shell::run(const SetupHook& setup) {
  const auto& meta = impl_->shell_context.metadata;
  if (!meta.program_name.empty()) g_set_prgname(meta.program_name.c_str());
  if (!meta.name.empty()) g_set_application_name(meta.name.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    return std::unexpected("cannot open a display: GTK needs a running X11 or Wayland session (check DISPLAY)");
  }
  const auto& config = impl_->shell_context.config;
  const WindowConfig* main = find_window(config, impl_->options.window_label);
  if (!main) return std::unexpected(fmt::format("no window `{}` in the shell configuration", impl_->options.window_label));
  impl_->shell_context.assets.setup();
  impl_->open_window(*main);
  // The load starts first so that WebKit launches the web process and fetches the page
  // while the application sets up. Nothing the page sends is handled before the main loop
  // runs, and by then setup has installed its handlers.
  std::string url = impl_->options.start_url;
  if (url.empty()) url = fmt::format("{}/{}", impl_->options.ipc_origins.front(), main->url);
  webkit_web_view_load_uri(impl_->view, url.c_str());
  // The bridge exists by now, so setup can install its handlers. A failure leaves run before the
  // loop starts, and the destructor releases what was opened.
  if (setup) {
    ZELK_TRY(setup(*impl_));
  }
  // A window configured as not visible still gets the main loop; it is just not shown.
  if (main->visible) {
    gtk_widget_show_all(impl_->window);
    if (main->focus) gtk_window_present(GTK_WINDOW(impl_->window));
  }
  // Ctrl+C and a polite kill close the window like its close button, so the
  // application still shuts down in order.
  auto close_window = +[](gpointer d) -> gboolean {
    auto* self = static_cast<Impl*>(d);
    detail::guarded("a stop signal", [self] {
      if (self->window) gtk_widget_destroy(self->window);
    });
    return G_SOURCE_CONTINUE;
  };
  // GLib runs these callbacks from the main loop, not in signal context, so they may call GTK. The
  // source is kept after each signal, which keeps both ids valid for the removal below.
  const guint sigint = g_unix_signal_add(SIGINT, close_window, impl_.get());
  const guint sigterm = g_unix_signal_add(SIGTERM, close_window, impl_.get());
  gtk_main();
  g_source_remove(sigint);
  g_source_remove(sigterm);
  impl_->bridge.reset();
  return {};
}

}  // namespace zelk::shell
