/*
 * Finds the home directory and reads files whole, with failed opens and reads turned into text by
 * one shared formatter.
 */
#include "util/home.hpp"

#include "zelk/core/home.hpp"

#include <fmt/format.h>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zelk::mcp {

std::optional<std::string> home_dir() {
  if (auto home = core::user_home_dir()) return home->string();
  return std::nullopt;
}

std::string os_error_text(int err) {
  char buf[256];
  // The GNU form may return a static string and leave buf untouched, so only the returned pointer
  // is used.
  const char* text = strerror_r(err, buf, sizeof buf);
  return fmt::format("{} (os error {})", text, err);
}

std::expected<std::string, std::string> read_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(os_error_text(errno));
  std::string data;
  char buf[8192];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // A signal that interrupts the read is no failure; the bytes gathered so far stay and the
      // read is repeated.
      if (errno == EINTR) continue;
      // Saved first, since close may overwrite errno.
      int e = errno;
      ::close(fd);
      return std::unexpected(os_error_text(e));
    }
    // Zero means end of file, so an empty file gives an empty string, not an error.
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

}  // namespace zelk::mcp
