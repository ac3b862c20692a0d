#include "util/home.hpp"

#include "zelk/core/home.hpp"

#include <fmt/format.h>
#include <pwd.h>
#include <unistd.h>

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
  const char* text = strerror_r(err, buf, sizeof buf);
  return fmt::format("{} (os error {})", text, err);
}

}  // namespace zelk::mcp
