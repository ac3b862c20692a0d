#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace zelk::desktop::db {

// $HOME, or the password database's home when HOME is unset or empty.
std::expected<std::filesystem::path, std::string> user_home_dir();

// The per-user directory: {user_home_dir}/.zelk.
std::expected<std::filesystem::path, std::string> zelk_home_dir();

// ~/.zelk/db.sqlite, creating ~/.zelk (mode 0700) when missing and setting it to 0700
// when the user owns it.
std::expected<std::filesystem::path, std::string> prepare_default_db_path();

}  // namespace zelk::desktop::db
