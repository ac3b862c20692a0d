#pragma once

#include "zelk/shell/plugin.hpp"

#include <nlohmann/json.hpp>

#include <memory>

namespace zelk::shell {

// The shell's built-in plugins. Each reads its own key of the configuration's plugin
// object when it is made. Commands a plugin does not offer yet are refused with
// "plugin:{name}|{command} is not available in this build".
std::unique_ptr<Plugin> make_updater_plugin(const nlohmann::json& config);
std::unique_ptr<Plugin> make_shell_plugin(const nlohmann::json& config);
std::unique_ptr<Plugin> make_fs_plugin();
// GTK dialogs on the main thread; part of zelk_shell (the others need no window).
std::unique_ptr<Plugin> make_dialog_plugin();
std::unique_ptr<Plugin> make_os_plugin();
std::unique_ptr<Plugin> make_process_plugin();

// Facts of this system as the OS plugin gives them to pages.
nlohmann::json os_facts();

}  // namespace zelk::shell
