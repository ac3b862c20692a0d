#pragma once

#include "zelk/shell/csp.hpp"
#include "zelk/shell/semver.hpp"

#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::shell {

// One window of the configuration. Members not set by the file keep these defaults.
struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";
  std::string title = "Zelk";
  double width = 800;
  double height = 600;
  std::optional<double> min_width, min_height, max_width, max_height;
  std::optional<double> x, y;
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool visible = true;
  bool focus = true;
  bool focusable = true;
  bool shadow = true;
  bool drag_drop = true;
  bool fullscreen = false;
  bool maximized = false;
  bool transparent = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  bool hidden_title = false;
  bool accept_first_mouse = false;
  std::optional<std::string> theme;
  std::string title_bar_style = "visible";
  std::optional<std::string> user_agent;
  std::optional<std::string> proxy_url;
  std::optional<std::string> background_color;
  bool zoom_hotkeys = false;
  bool browser_extensions = false;
  bool javascript = true;
  bool link_preview = true;
  bool use_https_scheme = false;
  std::optional<bool> devtools;
};

struct AssetProtocolConfig {
  bool enabled = false;
  std::vector<std::string> scope;
};

struct SecurityConfig {
  std::vector<CspDirective> csp;
  std::optional<std::vector<CspDirective>> dev_csp;
  bool freeze_prototype = false;
  bool disable_asset_csp_modification = false;
  AssetProtocolConfig asset_protocol;
  nlohmann::json headers = nullptr;
  std::vector<std::string> capabilities;  // inline ones; empty: the grant comes from the capability file
};

struct AppSection {
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  bool tray_icon = false;
  bool with_global_api = false;
  bool macos_private_api = false;
  bool enable_gtk_app_id = false;
};

struct BuildSection {
  std::string frontend_dist;
  std::optional<std::string> dev_url;
};

struct BundleSection {
  std::vector<std::string> icons;
  std::vector<std::string> external_bins;
};

struct ShellConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::optional<std::string> main_binary_name;
  AppSection app;
  BuildSection build;
  BundleSection bundle;
  nlohmann::json plugins = nlohmann::json::object();  // keyed by plugin name
};

struct AppMetadata {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string program_name;
};

// Parses the shell configuration file (JSON). Unknown keys are refused so that a typo in a
// checked-in file fails the build instead of silently keeping a default.
std::expected<ShellConfig, std::string> parse_shell_config(std::string_view json_text);
std::expected<AppMetadata, std::string> parse_app_metadata(std::string_view json_text);

// The window with this label, if configured.
const WindowConfig* find_window(const ShellConfig& config, std::string_view label);

}  // namespace zelk::shell
