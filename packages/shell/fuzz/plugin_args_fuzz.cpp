// The arguments of the shell's built-in plugin commands as a page sends them. The input is
// "plugin|command" on the first line and the arguments' JSON text after it; the plugins
// that need no window (path, fs, os, shell, process, updater) answer it. Every call is
// answered at once and exactly once with JSON, argument faults name the key and command,
// and the file-system plugin answers only for paths that resolve inside its scope (a
// scratch folder with a link that leads out of it).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "plugins/plugin_args.hpp"
#include "zelk/shell/builtin_plugins.hpp"
#include "zelk/shell/fs_scope.hpp"
#include "zelk/testing/fuzz_check.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using zelk::shell::Plugin;

using zelk::testing::fuzz::check;

struct Scratch {
  fs::path root;
  zelk::shell::AppDirs dirs;
  std::map<std::string, std::unique_ptr<Plugin>, std::less<>> plugins;

  Scratch() {
    char tmpl[] = "/tmp/zelk-fuzz-plugins-XXXXXX";
    if (!::mkdtemp(tmpl)) std::abort();
    root = tmpl;
    dirs.config = root / "config";
    dirs.data = root / "data";
    dirs.local_data = root / "data";
    dirs.cache = root / "cache";
    dirs.log = root / "data/logs";
    fs::create_directories(dirs.log);
    fs::create_directories(dirs.config / "sub");
    std::FILE* f = std::fopen((dirs.data / "file.txt").c_str(), "w");
    if (f) std::fclose(f);
    fs::create_symlink("/etc", dirs.data / "out");
    zelk::shell::ScopeValues scope;
    for (const char* v : {"$APPCONFIG", "$APPCONFIG/**", "$APPDATA", "$APPDATA/**"}) {
      scope.allow.push_back(json{{"path", v}});
    }
    scope.deny.push_back(json{{"path", "$APPDATA/logs/**"}});
    zelk::shell::ShellContext context;
    context.config.identifier = "dev.zelk.fuzz";
    plugins.emplace("path", zelk::shell::make_path_plugin(context));
    plugins.emplace("fs", zelk::shell::make_fs_plugin(scope, dirs));
    plugins.emplace("os", zelk::shell::make_os_plugin());
    plugins.emplace("shell", zelk::shell::make_shell_plugin(json::object()));
    plugins.emplace("process", zelk::shell::make_process_plugin());
    plugins.emplace("updater", zelk::shell::make_updater_plugin(json::object()));
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

bool inside(const fs::path& p, const fs::path& root) {
  auto r = root.begin();
  for (auto it = p.begin(); r != root.end(); ++it, ++r) {
    if (it == p.end() || *it != *r) return false;
  }
  return true;
}

// Where an fs command's path lands once resolved, as the page meant it.
std::optional<fs::path> landing(const json& args, const zelk::shell::AppDirs& dirs) {
  if (!args.is_object() || !args.contains("path") || !args["path"].is_string()) return std::nullopt;
  std::string path = args["path"].get<std::string>();
  if (args.contains("options") && args["options"].is_object() && args["options"].contains("baseDir") &&
      args["options"]["baseDir"].is_string()) {
    auto base = dirs.lookup(args["options"]["baseDir"].get<std::string>());
    if (!base) return std::nullopt;
    path = (*base / path).native();
  }
  auto normal = zelk::shell::normalize_absolute(path);
  if (!normal) return std::nullopt;
  auto real = zelk::shell::resolve_existing(*normal);
  if (!real) return std::nullopt;
  return *real;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scratch scratch;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto newline = input.find('\n');
  const std::string_view head = input.substr(0, newline);
  const std::string_view args_text = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
  const auto bar = head.find('|');
  if (bar == std::string_view::npos) return 0;
  const std::string plugin(head.substr(0, bar));
  const std::string command(head.substr(bar + 1));

  // The reader on its own: every accessor answers without fault.
  if (auto args = zelk::shell::detail::PluginArgs::parse(command, args_text)) {
    for (std::string_view key : {"path", "paths", "directory", "ext", "rid", "options"}) {
      (void)args->text(key);
      (void)args->optional_text(key);
      (void)args->optional_number(key);
      (void)args->u32(key);
      (void)args->texts(key);
      (void)args->option_text(key);
    }
  } else {
    check(args.error().starts_with("invalid args for command `" + command + "`: "));
  }

  auto it = scratch.plugins.find(plugin);
  if (it == scratch.plugins.end()) return 0;
  int answers = 0;
  bool ok = false;
  std::string text;
  zelk::shell::Invocation inv;
  inv.command = "plugin:" + plugin + "|" + command;
  inv.args_json = std::string(args_text);
  inv.window_label = "main";
  inv.reply = zelk::shell::Reply::to([&](bool resolved, std::string json_text) {
    ++answers;
    ok = resolved;
    text = std::move(json_text);
  });
  it->second->invoke(command, std::move(inv));
  check(answers == 1);
  check(json::accept(text));
  if (plugin == "fs" && ok) {
    const auto where = landing(json::parse(args_text, nullptr, false), scratch.dirs);
    check(where && (inside(*where, scratch.dirs.config) || inside(*where, scratch.dirs.data)) &&
          !inside(*where, scratch.dirs.log));
  }
  return 0;
}
