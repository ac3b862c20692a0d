/*
 * Puts two per-user tool directories in front of PATH. The text work is pure, and the start-up
 * function feeds it the process's environment and writes back only a changed result.
 */
#include "state/startup_path.hpp"

#include <cstdlib>
#include <vector>

#include "db/db_path.hpp"

namespace zelk::desktop {

namespace {
bool has_entry(std::string_view path, std::string_view dir) {
  std::string_view rest = path;
  while (true) {
    const auto colon = rest.find(':');
    // Compares whole entries, so /home/u/.cargo/bin2 does not count as /home/u/.cargo/bin.
    if (rest.substr(0, colon) == dir) return true;
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}
}  // namespace

std::string extended_path(std::string_view path, std::string_view home) {
  if (home.empty()) return std::string(path);
  // Trailing slashes are trimmed so that home "/home/u/" yields "/home/u/.cargo/bin", the spelling
  // an existing entry would have.
  std::string base(home);
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  const std::vector<std::string> dirs = {base + "/.cargo/bin", base + "/.local/bin"};
  std::string front;
  for (const auto& d : dirs) {
    if (has_entry(path, d)) continue;
    if (!front.empty()) front += ':';
    front += d;
  }
  if (front.empty()) return std::string(path);
  // Avoids a trailing colon, which would add an empty entry.
  if (path.empty()) return front;
  return front + ":" + std::string(path);
}

void extend_path_at_startup() {
  const auto home = db::user_home_dir();
  const char* path = std::getenv("PATH");
  const std::string next = extended_path(path ? path : "", home ? home->string() : std::string());
  if (next != (path ? path : "")) ::setenv("PATH", next.c_str(), 1);
}

}  // namespace zelk::desktop
