#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelk::desktop::conflict {

// `path` joined to `root` (an absolute path stands for itself) and normalised
// lexically: empty and `.` components dropped, `..` taken back. None when the
// result leaves `root`, so a file outside the project is never opened.
std::optional<std::string> contained_path(std::string_view root, std::string_view path);

// The join alone: "root/path", or `path` when it is absolute.
std::string join_path(std::string_view root, std::string_view path);

}  // namespace zelk::desktop::conflict
