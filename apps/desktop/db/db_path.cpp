/*
 * Finds the per-user directory and prepares it for the database; each step builds on the one
 * before and passes its error text on.
 */
#include "db/db_path.hpp"

#include "zelk/core/home.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

namespace zelk::desktop::db {

std::expected<std::filesystem::path, std::string> user_home_dir() {
  if (auto home = core::user_home_dir()) return *home;
  return std::unexpected(std::string("home directory unknown: HOME is not set"));
}

std::expected<std::filesystem::path, std::string> zelk_home_dir() {
  auto home = user_home_dir();
  if (!home) return std::unexpected(home.error());
  return *home / ".zelk";
}

std::expected<std::filesystem::path, std::string> prepare_default_db_path() {
  auto dir = zelk_home_dir();
  if (!dir) return std::unexpected(dir.error());
  // An existing entry is accepted here, because the checks below decide whether it can be used.
  if (::mkdir(dir->c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(fmt::format("create {}: {}", dir->string(), std::strerror(errno)));
  }
  // stat follows links, so a link to a directory passes. Only a directory owned by the effective
  // user is tightened: 0755 & 077 is 055, not zero, so it is set to 0700.
  struct stat st{};
  if (::stat(dir->c_str(), &st) != 0) {
    return std::unexpected(fmt::format("stat {}: {}", dir->string(), std::strerror(errno)));
  }
  if (!S_ISDIR(st.st_mode)) return std::unexpected(fmt::format("{} is not a directory", dir->string()));
  // Another program (or an older release) may have made it 0755; it holds prompts and tokens.
  if (st.st_uid == ::geteuid() && (st.st_mode & 077) != 0 && ::chmod(dir->c_str(), 0700) != 0) {
    return std::unexpected(fmt::format("chmod {}: {}", dir->string(), std::strerror(errno)));
  }
  // The database file itself is not created here.
  return *dir / "db.sqlite";
}

}  // namespace zelk::desktop::db
