#pragma once

#include <filesystem>
#include <optional>

namespace zelk::core {

// $HOME when set and not empty, else the home directory of the current user's
// password-database entry; none when neither names one.
std::optional<std::filesystem::path> user_home_dir();

}  // namespace zelk::core
