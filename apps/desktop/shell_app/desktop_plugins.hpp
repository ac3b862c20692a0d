#pragma once

#include "zelk/shell/plugin.hpp"
#include "zelk/shell/shell_context.hpp"

#include <memory>
#include <vector>

namespace zelk::desktop {

// The shell's plugins in the order they are registered: the auto-updater (left out in
// the air-gapped mode), shell, file system, dialog, OS information, process.
std::vector<std::unique_ptr<zelk::shell::Plugin>> desktop_plugins(const zelk::shell::ShellContext& context,
                                                                  bool air_gapped);

}  // namespace zelk::desktop
