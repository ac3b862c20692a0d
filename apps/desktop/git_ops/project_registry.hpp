#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ipc/command_error.hpp"
#include "project_record.hpp"

namespace zelk::desktop {
struct AppState;
}

namespace zelk::desktop::git_ops {

struct ProjectRegisterParams {
  std::string path;
  std::optional<std::string> name;
};

// The refusal (kind conflict) of a directory that is already registered, by any spelling.
inline constexpr std::string_view kAlreadyRegistered = "this repository is already registered";

// Checks the directory (not registered yet under its resolved path, no "..", exists,
// valid UTF-8 once resolved, under the home directory, a repository itself), detects the
// host from `origin`, adds the ignore lines, inserts the project and reads it back.
std::expected<Project, CommandError> register_project(AppState& state, const ProjectRegisterParams& params);

// True when `path` is `root` or lies below it, compared component by component.
bool is_within(const std::filesystem::path& path, const std::filesystem::path& root);

}  // namespace zelk::desktop::git_ops
