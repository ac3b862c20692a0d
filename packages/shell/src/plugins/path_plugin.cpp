// The path plugin: the application's folders and pure path arithmetic (nothing is read).
#include "zelk/shell/builtin_plugins.hpp"
#include "zelk/shell/fs_scope.hpp"

#include "plugins/plugin_args.hpp"
#include "zelk/core/home.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <array>
#include <cstdlib>

namespace zelk::shell {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Lexical normal form that keeps a relative path relative ("a/../b" -> "b", "" -> ".").
std::string normalize_text(std::string_view path) {
  // Absolute paths go to normalize_absolute(); the loop below handles relative ones, where a
  // leading ".." has to survive.
  const bool absolute = !path.empty() && path.front() == '/';
  if (absolute) return normalize_absolute(path)->native();
  std::vector<std::string> kept;
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string step(path.substr(i, j - i));
    i = j + 1;
    if (step.empty() || step == ".") continue;
    // ".." cancels the previous step unless there is none or it is itself a kept "..". For
    // "../a/../../b" the steps leave "..", then "../a", "..", "../..", and finally "../../b".
    if (step == ".." && !kept.empty() && kept.back() != "..") {
      kept.pop_back();
    } else {
      kept.push_back(std::move(step));
    }
  }
  std::string out;
  for (const auto& s : kept) out += (out.empty() ? "" : "/") + s;
  return out.empty() ? "." : out;
}

// Joins from left to right, skipping empty parts, and normalizes once at the end, so a ".." in one
// part can cancel a step from an earlier one.
std::string join_text(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (p.empty()) continue;
    // An absolute part discards everything before it: "a", "/b", "c" gives "/b/c".
    if (p.front() == '/' || out.empty()) {
      out = p.front() == '/' ? p : (out.empty() ? p : out + "/" + p);
    } else {
      out += "/" + p;
    }
  }
  return normalize_text(out);
}

std::string current_dir() {
  std::error_code ec;
  // The error_code form does not throw when the working directory was removed. The "/" fallback
  // keeps the result absolute, which the resolve command depends on.
  auto cwd = fs::current_path(ec);
  return ec ? std::string("/") : cwd.native();
}

// Last component with trailing slashes ignored: "/a/b/" gives "b". For "/" alone the result is
// empty.
std::string base_name(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

class PathPlugin final : public Plugin {
 public:
  explicit PathPlugin(AppDirs dirs) : dirs_(std::move(dirs)) {}
  std::string_view name() const override { return "path"; }

  void invoke(std::string_view command, Invocation inv) override {
    auto args = detail::PluginArgs::parse(command, inv.args_json);
    if (!args) return inv.reply.reject_text(args.error());
    inv.reply.settle(run(command, *args));
  }

 private:
  // Asks the application's own folders first, then the user's general ones. No value means the
  // name is unknown, which the caller turns into the error listing the accepted names.
  std::optional<fs::path> directory(std::string_view name) const {
    if (auto app = dirs_.lookup(name)) return app;
    auto env_dir = [](const char* var, const fs::path& fallback) -> fs::path {
      const char* v = std::getenv(var);
      // Only an absolute value is accepted; an unset, empty or relative variable falls back, so
      // XDG_CACHE_HOME=cache still gives .cache in the home folder.
      return v && *v == '/' ? fs::path(v) : fallback;
    };
    const fs::path home = core::user_home_dir().value_or("/");
    if (name == "Home") return home;
    if (name == "Config") return env_dir("XDG_CONFIG_HOME", home / ".config");
    if (name == "Data" || name == "LocalData") return env_dir("XDG_DATA_HOME", home / ".local/share");
    if (name == "Cache") return env_dir("XDG_CACHE_HOME", home / ".cache");
    if (name == "Temp") return env_dir("TMPDIR", "/tmp");
    return std::nullopt;
  }

  std::expected<json, std::string> run(std::string_view command, const detail::PluginArgs& args) const {
    if (command == "resolve_directory") {
      // Used only for the error text. It has to be kept in step with the names directory()
      // accepts, or the message will mislead.
      static constexpr std::array<std::string_view, 11> kNames = {
          "AppConfig", "AppData", "AppLocalData", "AppCache", "AppLog", "Home",
          "Config",    "Data",    "LocalData",    "Cache",    "Temp"};
      auto name = args.text("directory");
      if (!name) return std::unexpected(name.error());
      auto dir = directory(*name);
      if (!dir) {
        std::string expected;
        for (auto n : kNames) expected += fmt::format("{}`{}`", expected.empty() ? "" : ", ", n);
        return std::unexpected(
            args.refusal("directory", fmt::format("unknown variant `{}`, expected one of {}", *name, expected)));
      }
      auto sub = args.optional_text("path");
      if (!sub) return std::unexpected(sub.error());
      // A missing or empty sub-path returns the folder exactly as looked up, without the
      // normalization that join_text() applies.
      if (!*sub || (*sub)->empty()) return json(dir->native());
      return json(join_text({dir->native(), **sub}));
    }
    if (command == "resolve" || command == "join") {
      auto paths = args.texts("paths");
      if (!paths) return std::unexpected(paths.error());
      if (command == "join") return json(join_text(*paths));
      // resolve is join with the working directory put in front: in "/w", "a" gives "/w/a", while
      // an absolute part drops "/w" again.
      std::vector<std::string> all{current_dir()};
      all.insert(all.end(), paths->begin(), paths->end());
      return json(join_text(all));
    }
    auto path = args.text("path");
    if (!path) return std::unexpected(path.error());
    if (command == "normalize") return json(normalize_text(*path));
    if (command == "is_absolute") return json(!path->empty() && path->front() == '/');
    if (command == "dirname") {
      std::string_view p = *path;
      while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
      auto slash = p.rfind('/');
      // No slash means the path sits in the current folder. A slash at index 0 is the root itself
      // and is kept, so "/a" gives "/", not an empty string.
      if (slash == std::string_view::npos) return json(".");
      return json(slash == 0 ? std::string("/") : std::string(p.substr(0, slash)));
    }
    if (command == "basename") {
      std::string base = base_name(*path);
      auto ext = args.optional_text("ext");
      if (!ext) return std::unexpected(ext.error());
      // The suffix is cut only when something remains: "a.txt" with ".txt" gives "a", but a file
      // named ".txt" keeps its name. The dot belongs to ext and is not added here.
      if (*ext && !(*ext)->empty() && base.size() > (*ext)->size() && base.ends_with(**ext)) {
        base.resize(base.size() - (*ext)->size());
      }
      return json(base);
    }
    if (command == "extname") {
      const std::string base = base_name(*path);
      const auto dot = base.rfind('.');
      // A leading dot marks a hidden file and not an extension, so ".profile" is an error, while
      // "a.tar.gz" gives "gz".
      if (dot == std::string::npos || dot == 0) return std::unexpected("the path has no extension");
      return json(base.substr(dot + 1));
    }
    return std::unexpected(fmt::format("plugin:path|{} is not available in this build", command));
  }

  AppDirs dirs_;
};

}  // namespace

std::unique_ptr<Plugin> make_path_plugin(const ShellContext& context) {
  return std::make_unique<PathPlugin>(AppDirs::for_identifier(context.config.identifier));
}

}  // namespace zelk::shell
