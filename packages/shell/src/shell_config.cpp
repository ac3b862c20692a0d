/*
 * Turns the shell's JSON configuration text into typed structs, or into one error string that says
 * what is wrong. Both parsing functions open to callers first pass the text through parse_json,
 * then wrap an object in an ObjectReader, check it, read its members and finally ask it for
 * leftovers. The first failure ends the parse, so no half-filled result gets out. Nested objects
 * get a reader with a longer path, which is how a message comes to name
 * config.app.windows[0].width. Readers refer into the parsed tree, so the tree must outlive them.
 */
#include "zelk/shell/shell_config.hpp"
#include "zelk/core/strict_json.hpp"
#include "zelk/core/try.hpp"

#include <fmt/format.h>

#include <optional>
#include <set>
#include <utility>

namespace zelk::shell {
namespace {

using ojson = nlohmann::ordered_json;

// Reads the members of one JSON object, remembering which were read so that leftover
// (unknown) members can be refused.
class ObjectReader {
 public:
  ObjectReader(const ojson& obj, std::string path) : obj_(obj), path_(std::move(path)) {}

  // Call this before the other members: on a scalar, no_unknown would step onto the value itself
  // and it.key() would throw, since only object iterators have keys.
  std::expected<void, std::string> check() const {
    if (!obj_.is_object()) return std::unexpected(fmt::format("{} must be an object", path_));
    return {};
  }

  // An absent key leaves out untouched, so the default set by the struct survives. The type of out
  // picks the assign overload and with it the JSON types that pass; a new kind of field needs a
  // new overload.
  template <class T>
  std::expected<void, std::string> opt(std::string_view key, T& out) {
    auto it = obj_.find(key);
    seen_.insert(std::string(key));
    if (it == obj_.end()) return {};
    return assign(*it, key, out);
  }

  // Tests for presence only. Type and null are left to opt, so a null given for a string member
  // fails with "must be a string", not "is required".
  template <class T>
  std::expected<void, std::string> req(std::string_view key, T& out) {
    if (!obj_.contains(key)) return std::unexpected(fmt::format("{}.{} is required", path_, key));
    return opt(key, out);
  }

  // For members that need a parser of their own. An absent key gives nullptr, but an explicit JSON
  // null gives a valid pointer to a null value, so a caller that accepts null has to test is_null
  // itself.
  const ojson* child(std::string_view key) {
    seen_.insert(std::string(key));
    auto it = obj_.find(key);
    return it == obj_.end() ? nullptr : &*it;
  }

  // Call this after the last read: a key not yet passed to opt, req or child counts as unknown.
  // The first one in file order is reported.
  std::expected<void, std::string> no_unknown() const {
    for (auto it = obj_.begin(); it != obj_.end(); ++it) {
      if (!seen_.contains(it.key())) return std::unexpected(fmt::format("unknown key {}.{}", path_, it.key()));
    }
    return {};
  }

  std::string path(std::string_view key) const { return fmt::format("{}.{}", path_, key); }

 private:
  std::expected<void, std::string> assign(const ojson& v, std::string_view key, bool& out) {
    if (!v.is_boolean()) return std::unexpected(fmt::format("{} must be a boolean", path(key)));
    out = v.get<bool>();
    return {};
  }
  // Integers and fractions both pass, so 900 is read as 900.0, while the string "900" is refused
  // rather than converted.
  std::expected<void, std::string> assign(const ojson& v, std::string_view key, double& out) {
    if (!v.is_number()) return std::unexpected(fmt::format("{} must be a number", path(key)));
    out = v.get<double>();
    return {};
  }
  std::expected<void, std::string> assign(const ojson& v, std::string_view key, std::string& out) {
    if (!v.is_string()) return std::unexpected(fmt::format("{} must be a string", path(key)));
    out = v.get<std::string>();
    return {};
  }
  // The list replaces what out held instead of adding to it. A non-string element leaves out
  // partly filled; the callers here then return the error and drop the struct.
  std::expected<void, std::string> assign(const ojson& v, std::string_view key, std::vector<std::string>& out) {
    if (!v.is_array()) return std::unexpected(fmt::format("{} must be a list of strings", path(key)));
    out.clear();
    for (const auto& s : v) {
      if (!s.is_string()) return std::unexpected(fmt::format("{} must be a list of strings", path(key)));
      out.push_back(s.get<std::string>());
    }
    return {};
  }
  // An explicit null clears the optional, which an absent key does not do. The value is read into
  // a local first, so a wrong type leaves out as it was.
  template <class T>
  std::expected<void, std::string> assign(const ojson& v, std::string_view key, std::optional<T>& out) {
    if (v.is_null()) {
      out.reset();
      return {};
    }
    T value{};
    if (auto r = assign(v, key, value); !r) return r;
    out = std::move(value);
    return {};
  }

  const ojson& obj_;
  std::string path_;
  std::set<std::string, std::less<>> seen_;
};

// ordered_json iterates in file order, so the directives come out in the order they were written.
// An empty string gives a directive with no sources.
std::expected<std::vector<CspDirective>, std::string> parse_csp(const ojson& v, const std::string& path) {
  if (!v.is_object()) return std::unexpected(fmt::format("{} must be an object of directives", path));
  std::vector<CspDirective> out;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (!it->is_string()) return std::unexpected(fmt::format("{}.{} must be a string", path, it.key()));
    CspDirective d{it.key(), {}};
    std::string text = it->get<std::string>();
    size_t pos = 0;
    // Splits on spaces and skips empty pieces. For "'self'  data:" with two spaces, the first pass
    // stores 'self' (0 to 6), the second finds end == pos == 7 and stores nothing, and the third
    // stores data: from 8 to the end.
    while (pos < text.size()) {
      size_t end = text.find(' ', pos);
      if (end == std::string::npos) end = text.size();
      if (end > pos) d.sources.push_back(text.substr(pos, end - pos));
      pos = end + 1;
    }
    out.push_back(std::move(d));
  }
  return out;
}

// The checks after no_unknown work on the finished struct, so they cover defaults too: a file that
// gives only minWidth has it compared with the default width.
std::expected<WindowConfig, std::string> parse_window(const ojson& v, const std::string& path) {
  ObjectReader r(v, path);
  ZELK_TRY(r.check());
  WindowConfig w;
  ZELK_TRY(r.req("label", w.label));
  ZELK_TRY(r.opt("url", w.url));
  ZELK_TRY(r.opt("title", w.title));
  ZELK_TRY(r.opt("width", w.width));
  ZELK_TRY(r.opt("height", w.height));
  ZELK_TRY(r.opt("minWidth", w.min_width));
  ZELK_TRY(r.opt("minHeight", w.min_height));
  ZELK_TRY(r.opt("maxWidth", w.max_width));
  ZELK_TRY(r.opt("maxHeight", w.max_height));
  ZELK_TRY(r.opt("x", w.x));
  ZELK_TRY(r.opt("y", w.y));
  ZELK_TRY(r.opt("center", w.center));
  ZELK_TRY(r.opt("resizable", w.resizable));
  ZELK_TRY(r.opt("maximizable", w.maximizable));
  ZELK_TRY(r.opt("minimizable", w.minimizable));
  ZELK_TRY(r.opt("closable", w.closable));
  ZELK_TRY(r.opt("decorations", w.decorations));
  ZELK_TRY(r.opt("visible", w.visible));
  ZELK_TRY(r.opt("focus", w.focus));
  ZELK_TRY(r.opt("focusable", w.focusable));
  ZELK_TRY(r.opt("shadow", w.shadow));
  ZELK_TRY(r.opt("dragDropEnabled", w.drag_drop));
  ZELK_TRY(r.opt("fullscreen", w.fullscreen));
  ZELK_TRY(r.opt("maximized", w.maximized));
  ZELK_TRY(r.opt("transparent", w.transparent));
  ZELK_TRY(r.opt("alwaysOnTop", w.always_on_top));
  ZELK_TRY(r.opt("alwaysOnBottom", w.always_on_bottom));
  ZELK_TRY(r.opt("visibleOnAllWorkspaces", w.visible_on_all_workspaces));
  ZELK_TRY(r.opt("contentProtected", w.content_protected));
  ZELK_TRY(r.opt("skipTaskbar", w.skip_taskbar));
  ZELK_TRY(r.opt("hiddenTitle", w.hidden_title));
  ZELK_TRY(r.opt("acceptFirstMouse", w.accept_first_mouse));
  ZELK_TRY(r.opt("theme", w.theme));
  ZELK_TRY(r.opt("titleBarStyle", w.title_bar_style));
  ZELK_TRY(r.opt("userAgent", w.user_agent));
  ZELK_TRY(r.opt("proxyUrl", w.proxy_url));
  ZELK_TRY(r.opt("backgroundColor", w.background_color));
  ZELK_TRY(r.opt("zoomHotkeysEnabled", w.zoom_hotkeys));
  ZELK_TRY(r.opt("browserExtensionsEnabled", w.browser_extensions));
  ZELK_TRY(r.opt("javascriptEnabled", w.javascript));
  ZELK_TRY(r.opt("allowLinkPreview", w.link_preview));
  ZELK_TRY(r.opt("useHttpsScheme", w.use_https_scheme));
  ZELK_TRY(r.opt("devtools", w.devtools));
  ZELK_TRY(r.no_unknown());
  // GTK takes these as int; a value no window can have is refused, never converted.
  constexpr double kMaxPixels = 32767;  // G_MAXSHORT, GTK's own bound for sizes
  const std::pair<const char*, std::optional<double>> lengths[] = {
      {"width", w.width},           {"height", w.height},         {"minWidth", w.min_width},
      {"minHeight", w.min_height}, {"maxWidth", w.max_width},   {"maxHeight", w.max_height}};
  for (const auto& [key, value] : lengths) {
    // Written as a negated range so that a NaN would fail as well. Zero passes here; for width and
    // height the positive size check below refuses it.
    if (value && !(*value >= 0 && *value <= kMaxPixels)) {
      return std::unexpected(fmt::format("{}.{} must be between 0 and {}", path, key, kMaxPixels));
    }
  }
  // Positions, unlike lengths, may be negative: the range is -32768 to 32767.
  for (const auto& [key, value] : {std::pair{"x", w.x}, std::pair{"y", w.y}}) {
    if (value && !(*value >= -kMaxPixels - 1 && *value <= kMaxPixels)) {
      return std::unexpected(fmt::format("{}.{} must be between {} and {}", path, key, -kMaxPixels - 1, kMaxPixels));
    }
  }
  if (w.width <= 0 || w.height <= 0) return std::unexpected(fmt::format("{} needs a positive size", path));
  // With width 900, a minWidth of 640 or 900 passes, while 1640 is within the pixel range and is
  // refused only here.
  if ((w.min_width && *w.min_width > w.width) || (w.min_height && *w.min_height > w.height)) {
    return std::unexpected(fmt::format("{} opens smaller than its minimum size", path));
  }
  return w;
}

std::expected<SecurityConfig, std::string> parse_security(const ojson& v, const std::string& path) {
  ObjectReader r(v, path);
  ZELK_TRY(r.check());
  SecurityConfig s;
  // The csp member may be left out but may not be null, because parse_csp refuses anything but an
  // object.
  if (const auto* csp = r.child("csp")) {
    auto parsed = parse_csp(*csp, r.path("csp"));
    if (!parsed) return std::unexpected(parsed.error());
    s.csp = std::move(*parsed);
  }
  // Null counts as absent here. child has marked the key by then, so no_unknown accepts it either
  // way.
  if (const auto* dev = r.child("devCsp"); dev && !dev->is_null()) {
    auto parsed = parse_csp(*dev, r.path("devCsp"));
    if (!parsed) return std::unexpected(parsed.error());
    s.dev_csp = std::move(*parsed);
  }
  ZELK_TRY(r.opt("freezePrototype", s.freeze_prototype));
  ZELK_TRY(r.opt("dangerousDisableAssetCspModification", s.disable_asset_csp_modification));
  if (const auto* ap = r.child("assetProtocol")) {
    ObjectReader a(*ap, r.path("assetProtocol"));
    ZELK_TRY(a.check());
    ZELK_TRY(a.opt("enable", s.asset_protocol.enabled));
    ZELK_TRY(a.opt("scope", s.asset_protocol.scope));
    ZELK_TRY(a.no_unknown());
  }
  // Going through text turns the ordered value into a plain nlohmann::json, whose objects sort
  // their keys, so file order is lost here, unlike in csp.
  if (const auto* h = r.child("headers")) s.headers = nlohmann::json::parse(h->dump());
  ZELK_TRY(r.opt("capabilities", s.capabilities));
  ZELK_TRY(r.no_unknown());
  return s;
}

std::expected<ShellConfig, std::string> parse_config_object(const ojson& root) {
  ObjectReader r(root, "config");
  ZELK_TRY(r.check());
  ShellConfig c;
  ZELK_TRY(r.req("productName", c.product_name));
  ZELK_TRY(r.req("version", c.version));
  // The parse serves only as a check; the string is kept as written. A version such as 1.3 fails
  // because it has no patch number.
  if (auto v = SemVer::parse(c.version); !v) {
    return std::unexpected(fmt::format("config.version `{}` is not a semantic version: {}", c.version, v.error()));
  }
  ZELK_TRY(r.req("identifier", c.identifier));
  ZELK_TRY(r.opt("mainBinaryName", c.main_binary_name));
  // Called only to mark the key as seen; without it, no_unknown at the end would refuse every file
  // that has a package member.
  r.child("package");  // read by parse_app_metadata

  const ojson* app = r.child("app");
  if (!app) return std::unexpected("config.app is required");
  ObjectReader a(*app, "config.app");
  ZELK_TRY(a.check());
  if (const auto* wins = a.child("windows")) {
    if (!wins->is_array()) return std::unexpected("config.app.windows must be a list");
    std::set<std::string> labels;
    for (size_t i = 0; i < wins->size(); ++i) {
      auto w = parse_window((*wins)[i], fmt::format("config.app.windows[{}]", i));
      if (!w) return std::unexpected(w.error());
      // The label has to be recorded before the move below, which may leave w->label empty. Unique
      // labels are what let find_window stop at its first match.
      if (!labels.insert(w->label).second) return std::unexpected(fmt::format("window label `{}` repeats", w->label));
      c.app.windows.push_back(std::move(*w));
    }
  }
  if (const auto* sec = a.child("security")) {
    auto s = parse_security(*sec, "config.app.security");
    if (!s) return std::unexpected(s.error());
    c.app.security = std::move(*s);
  }
  ZELK_TRY(a.opt("trayIcon", c.app.tray_icon));
  ZELK_TRY(a.opt("withGlobalApi", c.app.with_global_api));
  ZELK_TRY(a.opt("macosPrivateApi", c.app.macos_private_api));
  ZELK_TRY(a.opt("enableGtkAppId", c.app.enable_gtk_app_id));
  ZELK_TRY(a.no_unknown());

  // The whole block may be missing, but once it is present it must name frontendDist.
  if (const auto* build = r.child("build")) {
    ObjectReader b(*build, "config.build");
    ZELK_TRY(b.check());
    ZELK_TRY(b.req("frontendDist", c.build.frontend_dist));
    ZELK_TRY(b.opt("devUrl", c.build.dev_url));
    ZELK_TRY(b.no_unknown());
  }
  if (const auto* bundle = r.child("bundle")) {
    ObjectReader b(*bundle, "config.bundle");
    ZELK_TRY(b.check());
    ZELK_TRY(b.opt("icon", c.bundle.icons));
    ZELK_TRY(b.opt("externalBin", c.bundle.external_bins));
    ZELK_TRY(b.no_unknown());
  }
  if (const auto* plugins = r.child("plugins")) {
    // Only the outer shape is checked; what each plugin entry holds stays untyped JSON.
    if (!plugins->is_object()) return std::unexpected("config.plugins must be an object");
    c.plugins = nlohmann::json::parse(plugins->dump());
  }
  ZELK_TRY(r.no_unknown());
  return c;
}

// Shared by both parsing functions, so the same broken text gives the same message from either.
std::expected<ojson, std::string> parse_json(std::string_view text) {
  auto root = core::parse_outside_json(text);
  if (root) return std::move(*root);
  // The reader's own syntax errors quote the text; the others name only a repeated key.
  if (root.error().starts_with("[json.exception")) return std::unexpected("the shell configuration is not valid JSON");
  return std::unexpected(fmt::format("the shell configuration is not valid JSON: {}", root.error()));
}

}  // namespace

std::expected<ShellConfig, std::string> parse_shell_config(std::string_view json_text) {
  auto root = parse_json(json_text);
  if (!root) return std::unexpected(root.error());
  return parse_config_object(*root);
}

// Looks only at package and version. Unknown members elsewhere in the file go unnoticed here and
// are refused by parse_shell_config.
std::expected<AppMetadata, std::string> parse_app_metadata(std::string_view json_text) {
  auto root = parse_json(json_text);
  if (!root) return std::unexpected(root.error());
  // This has to come before operator[] is used: on an array it would throw for a string key, and
  // on an object without package it would add a null member.
  if (!root->is_object() || !root->contains("package")) return std::unexpected("config.package is required");
  ObjectReader p((*root)["package"], "config.package");
  ZELK_TRY(p.check());
  AppMetadata m;
  ZELK_TRY(p.req("name", m.name));
  ZELK_TRY(p.opt("authors", m.authors));
  ZELK_TRY(p.opt("description", m.description));
  ZELK_TRY(p.req("programName", m.program_name));
  ZELK_TRY(p.no_unknown());
  // If version is absent, operator[] on this non-const object adds a null member, so is_string is
  // false and the error is returned. Adding a member can move the storage of an ordered object,
  // and p refers into it, so finish all reads through p before this line.
  if (!(*root)["version"].is_string()) return std::unexpected("config.version is required");
  auto v = SemVer::parse((*root)["version"].get<std::string>());
  if (!v) return std::unexpected(fmt::format("config.version is not a semantic version: {}", v.error()));
  m.version = std::move(*v);
  return m;
}

// The result points into config.app.windows and dangles once that vector is changed or destroyed.
// The label must match exactly; nullptr means there is no such window.
const WindowConfig* find_window(const ShellConfig& config, std::string_view label) {
  for (const auto& w : config.app.windows) {
    if (w.label == label) return &w;
  }
  return nullptr;
}

}  // namespace zelk::shell
