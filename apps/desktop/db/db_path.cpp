#include "db/db_path.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

namespace zelk::desktop::db {

std::expected<std::filesystem::path, std::string> zelk_home_dir() {
  std::string home;
  if (const char* h = std::getenv("HOME"); h && *h) {
    home = h;
  } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) {
    home = pw->pw_dir;
  } else {
    return std::unexpected(std::string("home directory unknown: HOME is not set"));
  }
  return std::filesystem::path(home) / ".zelk";
}

std::expected<std::filesystem::path, std::string> prepare_default_db_path() {
  auto dir = zelk_home_dir();
  if (!dir) return std::unexpected(dir.error());
  if (::mkdir(dir->c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(fmt::format("create {}: {}", dir->string(), std::strerror(errno)));
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(*dir, ec)) {
    return std::unexpected(fmt::format("{} is not a directory", dir->string()));
  }
  return *dir / "db.sqlite";
}

}  // namespace zelk::desktop::db
