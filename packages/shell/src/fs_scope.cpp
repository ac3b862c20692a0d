/*
 * Works out an application's folders from the environment and decides whether a path lies inside
 * its granted scope. A check first removes `..` from the text, then resolves links on the file
 * system, then compares the result with the allow and deny rules. Rule roots take the same route
 * once, in the constructor, so both sides are compared in resolved form. Callers should go on with
 * the path check() returns, as that is the one that was compared.
 */
#include "zelk/shell/fs_scope.hpp"

#include "zelk/core/home.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>

namespace zelk::shell {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxPath = 4096;
constexpr int kMaxLinks = 40;

fs::path xdg(const std::function<std::optional<std::string>(const char*)>& env, const char* var,
             const fs::path& home, const char* fallback) {
  // Unset, empty and relative values all lead to the fallback under `home`.
  if (auto v = env(var); v && !v->empty() && v->front() == '/') return fs::path(*v);
  return home / fallback;
}

// Steps of a path ("/a/b" -> a, b), empty and "." ones dropped.
std::deque<std::string> steps_of(std::string_view path) {
  std::deque<std::string> out;
  std::size_t i = 0;
  // `..` steps are kept for the caller to handle, so "/a//./../b/" gives a, .., b.
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view step = path.substr(i, j - i);
    if (!step.empty() && step != ".") out.emplace_back(step);
    i = j + 1;
  }
  return out;
}

}  // namespace

AppDirs AppDirs::for_identifier(std::string_view identifier,
                                const std::function<std::optional<std::string>(const char*)>& env) {
  fs::path home;
  // An empty HOME counts as unset. The user's home directory comes next, and "/" is the last
  // resort.
  if (auto h = env("HOME"); h && !h->empty()) {
    home = *h;
  } else if (auto u = core::user_home_dir()) {
    home = *u;
  } else {
    home = "/";
  }
  const std::string id(identifier);
  AppDirs dirs;
  dirs.config = xdg(env, "XDG_CONFIG_HOME", home, ".config") / id;
  dirs.data = xdg(env, "XDG_DATA_HOME", home, ".local/share") / id;
  dirs.local_data = dirs.data;
  dirs.cache = xdg(env, "XDG_CACHE_HOME", home, ".cache") / id;
  dirs.log = dirs.data / "logs";
  return dirs;
}

AppDirs AppDirs::for_identifier(std::string_view identifier) {
  return for_identifier(identifier, [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  });
}

// Accepts both the `$` form that scope rules use and the plain form of the `baseDir` option.
std::optional<fs::path> AppDirs::lookup(std::string_view name) const {
  if (name == "$APPCONFIG" || name == "AppConfig") return config;
  if (name == "$APPDATA" || name == "AppData") return data;
  if (name == "$APPLOCALDATA" || name == "AppLocalData") return local_data;
  if (name == "$APPCACHE" || name == "AppCache") return cache;
  if (name == "$APPLOG" || name == "AppLog") return log;
  return std::nullopt;
}

std::string forbidden_path(std::string_view path) { return fmt::format("forbidden path: {}", path); }

// Works on the text alone, without looking at the disk: "/a/out/../b" becomes "/a/b" even if `out`
// is a link. Surplus `..` steps stop at the root, so "/../x" becomes "/x". Relative and empty
// paths give nothing.
std::optional<fs::path> normalize_absolute(std::string_view path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  std::vector<std::string> kept;
  for (auto& step : steps_of(path)) {
    if (step == "..") {
      if (!kept.empty()) kept.pop_back();
    } else {
      kept.push_back(std::move(step));
    }
  }
  std::string out;
  for (const auto& s : kept) out += "/" + s;
  return fs::path(out.empty() ? "/" : out);
}

std::expected<fs::path, std::string> resolve_existing(const fs::path& normalized, bool follow_last) {
  std::deque<std::string> todo = steps_of(normalized.native());
  std::vector<std::string> done;  // resolved steps: no links among them
  auto current = [&] {
    std::string out;
    for (const auto& s : done) out += "/" + s;
    return out.empty() ? std::string("/") : out;
  };
  int links = 0;
  bool missing = false;
  while (!todo.empty()) {
    std::string step = std::move(todo.front());
    todo.pop_front();
    if (step == "..") {
      // Only reached through a link's target: `done` is real, so going up is exact.
      if (!done.empty()) done.pop_back();
      continue;
    }
    // With `follow_last` off, the final step is kept unexamined, so a command can work on a link
    // itself.
    if (missing || (todo.empty() && !follow_last)) {
      done.push_back(std::move(step));
      continue;
    }
    done.push_back(step);
    const std::string here = current();
    struct stat st {};
    if (::lstat(here.c_str(), &st) != 0) {
      // A missing step is no error, so a file still to be created can be checked. Other failures,
      // such as a folder that may not be searched, end the walk.
      if (errno != ENOENT && errno != ENOTDIR) return std::unexpected(fmt::format("{}: {}", here, std::strerror(errno)));
      missing = true;  // the rest does not exist: nothing further can be a link
      continue;
    }
    if (!S_ISLNK(st.st_mode)) continue;
    if (++links > kMaxLinks) return std::unexpected(fmt::format("{}: too many levels of symbolic links", here));
    std::string target(kMaxPath, '\0');
    const ssize_t n = ::readlink(here.c_str(), target.data(), target.size());
    if (n < 0) return std::unexpected(fmt::format("{}: {}", here, std::strerror(errno)));
    target.resize(static_cast<std::size_t>(n));
    // The link's own name goes, as a relative target starts from the folder holding it. An
    // absolute target starts again from the root.
    done.pop_back();
    if (!target.empty() && target.front() == '/') done.clear();
    auto target_steps = steps_of(target);
    todo.insert(todo.begin(), target_steps.begin(), target_steps.end());
  }
  return fs::path(current());
}

FsScope::FsScope(const ScopeValues& values, const AppDirs& dirs) {
  auto rules = [&](const std::vector<nlohmann::json>& list) {
    std::vector<Rule> out;
    for (const auto& v : list) {
      if (!v.is_object() || !v.contains("path") || !v["path"].is_string()) continue;
      std::string text = v["path"].get<std::string>();
      Rule rule;
      if (text.ends_with("/**")) {
        rule.below = true;
        text.resize(text.size() - 3);
      }
      fs::path root;
      if (text.starts_with("$")) {
        const auto slash = text.find('/');
        auto base = dirs.lookup(std::string_view(text).substr(0, slash));
        if (!base) continue;  // a variable this shell does not know matches nothing
        root = slash == std::string::npos ? *base : *base / text.substr(slash + 1);
      } else {
        root = text;
      }
      auto normal = normalize_absolute(root.native());
      if (!normal) continue;
      auto resolved = resolve_existing(*normal);
      // If resolving fails, the rule keeps its unresolved root. Roots are fixed here, so a link
      // changed later is not picked up.
      rule.root = resolved ? *resolved : *normal;
      out.push_back(std::move(rule));
    }
    return out;
  };
  allow_ = rules(values.allow);
  deny_ = rules(values.deny);
}

bool FsScope::matches(const std::vector<Rule>& rules, const fs::path& p) {
  const std::string& text = p.native();
  for (const auto& r : rules) {
    const std::string& root = r.root.native();
    if (text == root) return true;
    if (r.below) {
      // The added slash keeps a rule for "/data/app" from matching "/data/appx". A root of "/"
      // already ends in one.
      const std::string prefix = root == "/" ? root : root + "/";
      if (text.size() > prefix.size() && text.starts_with(prefix)) return true;
    }
  }
  return false;
}

std::expected<fs::path, std::string> FsScope::check(std::string_view path, bool follow_last) const {
  // Paths over 4096 bytes are refused before any file system call, as are those with a NUL byte,
  // where C calls would stop reading. The message repeats at most 256 bytes of them.
  if (path.size() > kMaxPath || path.find('\0') != std::string_view::npos) {
    return std::unexpected(forbidden_path(path.substr(0, std::min<std::size_t>(path.size(), 256))));
  }
  auto normal = normalize_absolute(path);
  if (!normal) return std::unexpected(forbidden_path(path));
  auto resolved = resolve_existing(*normal, follow_last);
  // Resolution errors get the same text as a path out of scope, so the caller learns nothing about
  // what lies there.
  if (!resolved) return std::unexpected(forbidden_path(path));
  // With the last step kept as a link, its folder must still be inside.
  if (!matches(allow_, *resolved) || matches(deny_, *resolved)) return std::unexpected(forbidden_path(path));
  return *resolved;
}

}  // namespace zelk::shell
