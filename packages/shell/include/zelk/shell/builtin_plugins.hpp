#pragma once

#include "zelk/shell/fs_scope.hpp"
#include "zelk/shell/plugin.hpp"
#include "zelk/shell/shell_context.hpp"

#include <nlohmann/json.hpp>

#include <memory>

namespace zelk::shell {

// The shell's built-in plugins. Each reads its own key of the configuration's plugin
// object when it is made. Commands a plugin does not offer yet are refused with
// "plugin:{name}|{command} is not available in this build".
std::unique_ptr<Plugin> make_updater_plugin(const nlohmann::json& config);
std::unique_ptr<Plugin> make_shell_plugin(const nlohmann::json& config);
// Metadata queries inside the fs global scope of the grant table ("forbidden path: {path}"
// outside it), over the folders of the configured application identifier.
std::unique_ptr<Plugin> make_fs_plugin(const ShellContext& context);
std::unique_ptr<Plugin> make_fs_plugin(const ScopeValues& scope, const AppDirs& dirs);
// The application's folders and pure path functions. The shell registers it (with the
// window and webview parts) unless the application registered its own.
std::unique_ptr<Plugin> make_path_plugin(const ShellContext& context);
// GTK dialogs on the main thread; part of zelk_shell (the others need no window).
std::unique_ptr<Plugin> make_dialog_plugin();
std::unique_ptr<Plugin> make_os_plugin();
std::unique_ptr<Plugin> make_process_plugin();

// Facts of this system as the OS plugin gives them to pages.
nlohmann::json os_facts();

}  // namespace zelk::shell
