/*
 * Finds the user's home directory from a non-empty HOME, else from the password entry of the real
 * user id, and gives nullopt when neither names one.
 */
#include "zelk/core/home.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace zelk::core {

std::optional<std::filesystem::path> user_home_dir() {
  if (const char* h = std::getenv("HOME"); h && *h) return std::filesystem::path(h);
  const long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when it has no size to suggest.
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd pw{};
  passwd* result = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_dir &&
      *result->pw_dir) {
    return std::filesystem::path(result->pw_dir);
  }
  return std::nullopt;
}

}  // namespace zelk::core
