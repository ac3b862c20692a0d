/*
 * Answers page commands about the one window and its web view: places, sizes, states, monitors,
 * the theme and two toggles. The shared invoke parses the arguments, checks the optional label and
 * that the window still exists, then calls the part's run and settles the reply with its result.
 * Each run compares the command name step by step and ends in an error for a name it does not
 * know. Lengths and positions go out in physical pixels, GTK's logical ones times the scale
 * factor.
 */
#include "plugins/window_plugin.hpp"

#include "glib_ptr.hpp"
#include "plugins/plugin_args.hpp"

#include <fmt/format.h>

#include <cstring>

namespace zelk::shell::detail {
namespace {

using nlohmann::json;

json position(int x, int y) { return json{{"x", x}, {"y", y}}; }
json size(int w, int h) { return json{{"width", w}, {"height", h}}; }

// Uses the monitor's own scale factor, not the window's: a 1920x1080 logical area at scale 2 is
// reported as 3840x2160. No monitor becomes JSON null, and a missing model name becomes a null
// `name`.
json monitor_info(GdkMonitor* m) {
  if (!m) return nullptr;
  GdkRectangle geo{}, work{};
  gdk_monitor_get_geometry(m, &geo);
  gdk_monitor_get_workarea(m, &work);
  const int scale = gdk_monitor_get_scale_factor(m);
  const char* model = gdk_monitor_get_model(m);
  return json{{"name", model ? json(model) : json(nullptr)},
              {"size", size(geo.width * scale, geo.height * scale)},
              {"position", position(geo.x * scale, geo.y * scale)},
              {"workArea", {{"position", position(work.x * scale, work.y * scale)},
                            {"size", size(work.width * scale, work.height * scale)}}},
              {"scaleFactor", scale}};
}

// A query of the one window or its view; the answer, or an error text.
class WindowPart : public Plugin {
 public:
  WindowPart(std::string name, WindowParts parts) : name_(std::move(name)), parts_(std::move(parts)) {}
  std::string_view name() const override { return name_; }

  // A failed check rejects and returns at once, so the reply is answered once and run is reached
  // only with readable arguments, a matching label and a live window.
  void invoke(std::string_view command, Invocation inv) override {
    auto args = PluginArgs::parse(command, inv.args_json);
    if (!args) return inv.reply.reject_text(args.error());
    auto label = args->optional_text("label");
    if (!label) return inv.reply.reject_text(label.error());
    // An absent or null label means this window; a different one is refused, since there is just
    // one.
    if (*label && **label != parts_.label) return inv.reply.reject_text(fmt::format("window not found: {}", **label));
    // parts_.window points at the shell's own variable, so it is read afresh for each command and
    // is null once the window is destroyed.
    GtkWidget* window = parts_.window ? *parts_.window : nullptr;
    if (!window) return inv.reply.reject_text("the window is closed");
    inv.reply.settle(run(command, *args, GTK_WINDOW(window)));
  }

 protected:
  virtual std::expected<json, std::string> run(std::string_view command, const PluginArgs& args,
                                               GtkWindow* window) = 0;
  const WindowParts& parts() const { return parts_; }
  // For an unknown name such as `foo` on the window part the text is "plugin:window|foo is not
  // available in this build".
  std::expected<json, std::string> unavailable(std::string_view command) const {
    return std::unexpected(fmt::format("plugin:{}|{} is not available in this build", name_, command));
  }

 private:
  std::string name_;
  WindowParts parts_;
};

class WindowPlugin final : public WindowPart {
 public:
  explicit WindowPlugin(WindowParts parts) : WindowPart("window", std::move(parts)) {}

 private:
  std::expected<json, std::string> run(std::string_view command, const PluginArgs& args, GtkWindow* window) override {
    GtkWidget* widget = GTK_WIDGET(window);
    const int scale = gtk_widget_get_scale_factor(widget);
    // Null until the widget is realized; in that case the state flags are empty, and the positions
    // and the outer size come out as zero.
    GdkWindow* gdk = gtk_widget_get_window(widget);
    const GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
    GdkDisplay* display = gtk_widget_get_display(widget);
    const WindowConfig* config = parts().config;

    if (command == "get_all_windows") return json::array({parts().label});
    if (command == "scale_factor") return json(static_cast<double>(scale));
    // This is the origin of the window's own GdkWindow, whereas outer_position uses the frame
    // extents, which include the window manager's decorations.
    if (command == "inner_position") {
      int x = 0, y = 0;
      if (gdk) gdk_window_get_origin(gdk, &x, &y);
      return position(x * scale, y * scale);
    }
    if (command == "outer_position") {
      GdkRectangle frame{};
      if (gdk) gdk_window_get_frame_extents(gdk, &frame);
      return position(frame.x * scale, frame.y * scale);
    }
    if (command == "inner_size") {
      return size(gtk_widget_get_allocated_width(widget) * scale, gtk_widget_get_allocated_height(widget) * scale);
    }
    if (command == "outer_size") {
      GdkRectangle frame{};
      if (gdk) gdk_window_get_frame_extents(gdk, &frame);
      return size(frame.width * scale, frame.height * scale);
    }
    if (command == "is_fullscreen") return json((state & GDK_WINDOW_STATE_FULLSCREEN) != 0);
    if (command == "is_minimized") return json((state & GDK_WINDOW_STATE_ICONIFIED) != 0);
    if (command == "is_maximized") return json(static_cast<bool>(gtk_window_is_maximized(window)));
    if (command == "is_focused") return json(static_cast<bool>(gtk_window_is_active(window)));
    if (command == "is_decorated") return json(static_cast<bool>(gtk_window_get_decorated(window)));
    if (command == "is_resizable") return json(static_cast<bool>(gtk_window_get_resizable(window)));
    // GTK keeps no such switches: the configuration is what the window was given.
    if (command == "is_maximizable") return json(config ? config->maximizable : true);
    if (command == "is_minimizable") return json(config ? config->minimizable : true);
    if (command == "is_always_on_top") return json(config ? config->always_on_top : false);
    if (command == "is_closable") return json(static_cast<bool>(gtk_window_get_deletable(window)));
    if (command == "is_visible") return json(static_cast<bool>(gtk_widget_is_visible(widget)));
    if (command == "is_enabled") return json(static_cast<bool>(gtk_widget_is_sensitive(widget)));
    if (command == "title") {
      const char* title = gtk_window_get_title(window);
      return json(title ? title : "");
    }
    if (command == "current_monitor") {
      return monitor_info(gdk ? gdk_display_get_monitor_at_window(display, gdk) : nullptr);
    }
    if (command == "primary_monitor") return monitor_info(gdk_display_get_primary_monitor(display));
    if (command == "available_monitors") {
      json out = json::array();
      for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        out.push_back(monitor_info(gdk_display_get_monitor(display, i)));
      }
      return out;
    }
    if (command == "monitor_from_point") {
      // A coordinate of the wrong type gives the error from optional_number, while an absent or
      // null one gives no value and is refused below, x being named first when both are lacking.
      auto x = args.optional_number("x");
      if (!x) return std::unexpected(x.error());
      auto y = args.optional_number("y");
      if (!y) return std::unexpected(y.error());
      if (!*x || !*y) return std::unexpected(args.refusal(*x ? "y" : "x", "command monitor_from_point missing required key"));
      // Physical pixels in, logical ones for GDK.
      return monitor_info(gdk_display_get_monitor_at_point(display, static_cast<int>(**x / scale),
                                                           static_cast<int>(**y / scale)));
    }
    if (command == "cursor_position") {
      GdkSeat* seat = gdk_display_get_default_seat(display);
      // A display may have no seat or no pointer, so both steps can end in null.
      GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
      if (!pointer) return std::unexpected("no pointer device");
      int x = 0, y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      return position(x * scale, y * scale);
    }
    if (command == "theme") {
      GtkSettings* settings = gtk_widget_get_settings(widget);
      gboolean dark = FALSE;
      GCharPtr theme_name;
      {
        char* name = nullptr;
        // g_object_get hands over a newly allocated name, which GCharPtr then owns; the trailing
        // nullptr ends the property list.
        g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &name, nullptr);
        theme_name = GCharPtr(name);
      }
      // Either sign is enough: the preference flag, or a theme name such as `Example-dark`, which
      // can be chosen without the flag.
      const bool named_dark = theme_name && g_str_has_suffix(theme_name.get(), "-dark");
      return json(dark || named_dark ? "dark" : "light");
    }
    if (command == "activity_name" || command == "scene_identifier") {
      return std::unexpected(fmt::format("{} is only available on mobile", command));
    }
    if (command == "internal_toggle_maximize") {
      // A window configured as not maximizable is left as it is, and the page still gets the
      // ordinary null answer rather than an error.
      if (config && !config->maximizable) return json(nullptr);
      if (gtk_window_is_maximized(window)) {
        gtk_window_unmaximize(window);
      } else {
        gtk_window_maximize(window);
      }
      return json(nullptr);
    }
    return unavailable(command);
  }
};

class WebviewPlugin final : public WindowPart {
 public:
  explicit WebviewPlugin(WindowParts parts) : WindowPart("webview", std::move(parts)) {}

 private:
  // The window serves only for the scale and as the reference for the view's place; no arguments
  // beyond the label are read.
  std::expected<json, std::string> run(std::string_view command, const PluginArgs&, GtkWindow* window) override {
    GtkWidget* view = GTK_WIDGET(parts().view);
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
    if (command == "get_all_webviews") {
      return json::array({json{{"label", parts().label}, {"windowLabel", parts().label}}});
    }
    if (command == "webview_position") {
      int x = 0, y = 0;
      // Maps the view's top-left corner into the window's coordinates, so the result is relative
      // to the window, not to the screen.
      gtk_widget_translate_coordinates(view, GTK_WIDGET(window), 0, 0, &x, &y);
      return position(x * scale, y * scale);
    }
    if (command == "webview_size") {
      return size(gtk_widget_get_allocated_width(view) * scale, gtk_widget_get_allocated_height(view) * scale);
    }
    if (command == "internal_toggle_devtools") {
      if (!parts().developer_tools) return std::unexpected("developer tools are not available in this build");
      WebKitWebInspector* inspector = webkit_web_view_get_inspector(parts().view);
      // The inspector has a web view of its own only while it is loaded, which tells open from
      // closed.
      if (webkit_web_inspector_get_web_view(inspector)) {
        webkit_web_inspector_close(inspector);
      } else {
        webkit_web_inspector_show(inspector);
      }
      return json(nullptr);
    }
    return unavailable(command);
  }
};

}  // namespace

// The window behind parts.window may still be null when a part is made, because invoke checks it
// for each command.
std::unique_ptr<Plugin> make_window_plugin(WindowParts parts) { return std::make_unique<WindowPlugin>(std::move(parts)); }
std::unique_ptr<Plugin> make_webview_plugin(WindowParts parts) {
  return std::make_unique<WebviewPlugin>(std::move(parts));
}

}  // namespace zelk::shell::detail
