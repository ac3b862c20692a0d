#pragma once

#include <chrono>
#include <string_view>

#include "zelk/core/error.hpp"

namespace zelk::desktop::agents {

// A version program that has not ended by then is killed and reported as an
// I/O error, so one hanging tool cannot hold the installation check forever.
inline constexpr std::chrono::milliseconds kVersionTimeLimit{10'000};

// Looks for `program` on PATH (a first component "~" means $HOME) and runs the
// first executable regular file found once with --version. Exit status and
// output are ignored. MissingBinary when nothing qualifies, Io when the program
// cannot be started or read, or outlives `limit`.
core::CoreResult<void> check_installed_on_path(std::string_view program,
                                               std::chrono::milliseconds limit = kVersionTimeLimit);

}  // namespace zelk::desktop::agents
