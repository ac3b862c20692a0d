#pragma once

#include "zelk/shell/grant_table.hpp"

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::shell {

// The application's per-user folders, each named after the application identifier: the
// values of "$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE" and "$APPLOG".
struct AppDirs {
  std::filesystem::path config, data, local_data, cache, log;

  // From the XDG variables (an unset or relative one falls back to its place under HOME).
  static AppDirs for_identifier(std::string_view identifier,
                                const std::function<std::optional<std::string>(const char*)>& env);
  static AppDirs for_identifier(std::string_view identifier);  // the process environment

  // The folder of a variable ("$APPDATA") or of a base-directory name ("AppData").
  std::optional<std::filesystem::path> lookup(std::string_view name) const;
};

// "forbidden path: {path}"
std::string forbidden_path(std::string_view path);

// Lexical normal form of an absolute path: "." and empty steps dropped, ".." taking away the
// step before it (never above "/"). None for a relative path.
std::optional<std::filesystem::path> normalize_absolute(std::string_view path);

// The path with every symbolic link resolved as far as the path exists, step by step (a
// link's target is walked the same way); the steps that do not exist are appended as they
// are. With `follow_last` false the last step itself is kept even when it is a link.
std::expected<std::filesystem::path, std::string> resolve_existing(const std::filesystem::path& normalized,
                                                                   bool follow_last = true);

// The file-system plugin's scope: the allow and deny values ({"path": "$APPDATA/**"}) with
// their variables expanded and resolved. A path is inside when, normalised and resolved,
// it equals a plain value or lies below a "/**" value, and matches no deny value.
class FsScope {
 public:
  FsScope(const ScopeValues& values, const AppDirs& dirs);

  // The resolved path to work on, or "forbidden path: {path}".
  std::expected<std::filesystem::path, std::string> check(std::string_view path, bool follow_last = true) const;

 private:
  struct Rule {
    std::filesystem::path root;
    bool below = false;  // "/**": everything under root
  };
  static bool matches(const std::vector<Rule>& rules, const std::filesystem::path& p);
  std::vector<Rule> allow_, deny_;
};

}  // namespace zelk::shell
