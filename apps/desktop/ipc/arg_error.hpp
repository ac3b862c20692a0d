#pragma once

#include <string>

namespace zelk::desktop {

// Refusal of an argument before the command body runs; the page receives text().
struct ArgError {
  std::string command;
  std::string key;
  std::string reason;

  static ArgError missing(std::string command, std::string key);

  // "invalid args `{key}` for command `{command}`: {reason}"
  std::string text() const;
};

}  // namespace zelk::desktop
