/*
 * Builds a new plugin list on each call; the order of the push_back calls is the order in which
 * the caller registers them.
 */
#include "shell_app/desktop_plugins.hpp"

#include "zelk/shell/builtin_plugins.hpp"

namespace zelk::desktop {

std::vector<std::unique_ptr<zelk::shell::Plugin>> desktop_plugins(const zelk::shell::ShellContext& context,
                                                                  bool air_gapped) {
  using namespace zelk::shell;
  const auto& config = context.config.plugins;
  std::vector<std::unique_ptr<Plugin>> plugins;
  // A missing key gives null settings, not an error; value() does throw if the plugins
  // configuration is not a JSON object.
  if (!air_gapped) plugins.push_back(make_updater_plugin(config.value("updater", nlohmann::json())));
  plugins.push_back(make_shell_plugin(config.value("shell", nlohmann::json())));
  plugins.push_back(make_fs_plugin(context));
  plugins.push_back(make_dialog_plugin());
  plugins.push_back(make_os_plugin());
  plugins.push_back(make_process_plugin());
  return plugins;
}

}  // namespace zelk::desktop
