#pragma once
#include <expected>
#include <optional>
#include <string>

namespace zelk::mcp {

// HOME when set and not empty, else the password database's entry for the real user.
std::optional<std::string> home_dir();

// "{strerror} (os error {n})", the form every I/O failure is reported in.
std::string os_error_text(int err);

// The whole file, or the os_error_text of the failure.
std::expected<std::string, std::string> read_file(const std::string& path);

}  // namespace zelk::mcp
