/*
 * Provides the built-in plugins that open no window, and the facts about the system that a page
 * may read. A command that a plugin does not handle itself ends in the shared rejection of
 * NamedPlugin, so the page gets an answer either way. The classes are private to this unit and are
 * handed out as Plugin pointers by the factories at the end.
 */
#include "zelk/shell/builtin_plugins.hpp"

#include "page_message.hpp"

#include <fmt/format.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <string>

namespace zelk::shell {
namespace {

using nlohmann::json;

// Used as it is for a plugin that only has a name, such as "process", where it rejects each
// command; derived classes answer some commands first.
class NamedPlugin : public Plugin {
 public:
  explicit NamedPlugin(std::string name, json config = nullptr) : name_(std::move(name)), config_(std::move(config)) {}
  std::string_view name() const override { return name_; }
  void invoke(std::string_view command, Invocation inv) override { unavailable(command, inv); }

 protected:
  void unavailable(std::string_view command, Invocation& inv) const {
    inv.reply.reject_text(fmt::format("plugin:{}|{} is not available in this build", name_, command));
  }
  const json& config() const { return config_; }

 private:
  // Owned here because name() returns a view into it, valid as long as the plugin lives.
  std::string name_;
  json config_;
};

// Carries its endpoints and key; nothing asks it to check for updates.
class UpdaterPlugin final : public NamedPlugin {
 public:
  using NamedPlugin::NamedPlugin;
};

class ShellPlugin final : public NamedPlugin {
 public:
  using NamedPlugin::NamedPlugin;
  void invoke(std::string_view command, Invocation inv) override {
    if (command == "spawn") {
      // No program is in the shell scope: the page may start nothing.
      json args = detail::read_invoke_args(command, inv.args_json).value_or(json());
      // Arguments that could not be read are null here, so `program` stays empty and the call
      // still gets its refusal. `contains` comes before `[]`, which would insert a missing member.
      std::string program = args.is_object() && args.contains("program") && args["program"].is_string()
                                ? args["program"].get<std::string>()
                                : std::string();
      inv.reply.reject_text(fmt::format("program not allowed on the configured shell scope: {}", program));
      return;
    }
    unavailable(command, inv);
  }
};

// BCP 47 form of the locale the environment names ("pt_BR.UTF-8" -> "pt-BR").
json system_locale() {
  // In order of precedence. The first one that is not empty decides: LC_ALL=C gives null even when
  // LANG is pt_BR.UTF-8.
  const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  for (const char* n : names) {
    const char* v = std::getenv(n);
    if (!v || !*v) continue;
    std::string s(v);
    // Cut before the comparison below, so that "C.UTF-8" counts as "C".
    s = s.substr(0, s.find_first_of(".@"));
    if (s == "C" || s == "POSIX" || s.empty()) return nullptr;
    for (auto& c : s) {
      if (c == '_') c = '-';
    }
    return s;
  }
  return nullptr;
}

class OsPlugin final : public NamedPlugin {
 public:
  OsPlugin() : NamedPlugin("os") {}
  void invoke(std::string_view command, Invocation inv) override {
    if (command == "locale") return inv.reply.resolve(system_locale());
    if (command == "hostname") {
      // Zeroed and filled to one byte less than its size, so the name is terminated even when it
      // is cut short.
      char host[256] = {};
      if (gethostname(host, sizeof host - 1) != 0) return inv.reply.resolve(json(nullptr));
      return inv.reply.resolve(json(std::string(host)));
    }
    unavailable(command, inv);
  }
  std::string page_script() const override {
    // Doubled braces are fmt's escape for a single one. The facts are a flat object of strings, so
    // the shallow freeze covers all of them.
    return fmt::format(
        "Object.defineProperty(window, '__ZELK_OS__', {{value: Object.freeze({}), writable: false, configurable: "
        "false}});",
        os_facts().dump());
  }
};

}  // namespace

json os_facts() {
  struct utsname u {};
  std::string version, machine;
  // When uname fails, `version` and `arch` are still present, as empty strings.
  if (uname(&u) == 0) {
    version = u.release;
    machine = u.machine;
  }
  if (machine == "amd64") machine = "x86_64";
  if (machine == "arm64") machine = "aarch64";
  return json{{"platform", "linux"}, {"type", "linux"},  {"family", "unix"},    {"version", version},
              {"arch", machine},      {"eol", "\n"},     {"exeExtension", ""}};
}

std::unique_ptr<Plugin> make_updater_plugin(const json& config) {
  return std::make_unique<UpdaterPlugin>("updater", config);
}
std::unique_ptr<Plugin> make_shell_plugin(const json& config) { return std::make_unique<ShellPlugin>("shell", config); }
std::unique_ptr<Plugin> make_os_plugin() { return std::make_unique<OsPlugin>(); }
std::unique_ptr<Plugin> make_process_plugin() { return std::make_unique<NamedPlugin>("process"); }

}  // namespace zelk::shell
