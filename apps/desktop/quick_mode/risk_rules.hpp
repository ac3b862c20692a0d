#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zelk::desktop::quick_mode {

// The verdict on one command line: allowed, or the name of the first rule that caught it.
struct CommandCheckResult {
  bool allowed = true;
  std::optional<std::string> reason;
};

// {allowed, reason}; reason is null when allowed.
nlohmann::ordered_json command_check_json(const CommandCheckResult& r);

// Plain text matching against the fixed risk rules; runs nothing.
CommandCheckResult check_command(std::string_view command);

}  // namespace zelk::desktop::quick_mode
