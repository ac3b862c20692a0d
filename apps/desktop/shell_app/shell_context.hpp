#pragma once

#include "zelk/shell/shell_context.hpp"

#include <expected>
#include <string>

namespace zelk::desktop {

// The front end as embedded at build time.
zelk::shell::AssetSet embedded_assets();

// The desktop's shell context: the checked-in configuration and capability (validated
// when they were compiled in), the metadata with its parsed version, the window icon and
// the asset set. Built once, on the context thread.
zelk::shell::ShellContext build_shell_context(zelk::shell::AssetSet assets);

// Runs build_shell_context on a thread of its own with an 8 MiB stack and waits for it.
// Errors: "unable to create thread with 8MiB stack", or the builder's abnormal end.
std::expected<zelk::shell::ShellContext, std::string> build_shell_context_on_thread(zelk::shell::AssetSet assets);

}  // namespace zelk::desktop
