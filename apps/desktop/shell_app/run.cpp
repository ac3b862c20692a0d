#include "shell_app/run.hpp"

#include "zelk/core/log.hpp"
#include "zelk/core/module.hpp"
#include "shell_app/desktop_logging.hpp"
#include "shell_app/desktop_plugins.hpp"
#include "shell_app/setup.hpp"
#include "shell_app/shell_context.hpp"
#include "state/air_gapped.hpp"
#include "state/startup_path.hpp"
#include "zelk/shell/shell.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

#include "zelk/core/trace.hpp"

namespace zelk::desktop {
namespace {

zelk::shell::ShellOptions shell_options([[maybe_unused]] const zelk::shell::ShellContext& context) {
  zelk::shell::ShellOptions options;
#ifdef ZELK_DEBUG_BUILD
  options.developer_tools = true;
#endif
  // Built and installed beside the program; a program without it runs the engine's defaults.
  if (auto modules = zelk::core::beside_program("web-process")) {
    std::error_code error;
    if (std::filesystem::is_directory(*modules, error)) options.web_process_modules = std::move(*modules);
  }
#ifdef ZELK_AUTOMATION
  // WebKitWebDriver starts the program with its inspector server address set.
  const char* inspector = std::getenv("WEBKIT_INSPECTOR_SERVER");
  options.automation = inspector && *inspector;
#endif
#if defined(ZELK_DEBUG_BUILD) && defined(ZELK_DEV_SERVER)
  if (const auto& dev = context.config.build.dev_url) {
    options.start_url = *dev;
    options.ipc_origins.push_back(zelk::shell::origin_of(*dev));
  }
#endif
  return options;
}

int64_t unix_nanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

int run_desktop() {
  // Start-up, up to "boot complete", is one span; the main thread's log records carry its ids.
  const int64_t cold_start_ns = unix_nanos();
  const auto cold_start = zelk::core::trace::new_root();
  std::optional<zelk::core::trace::ScopedContext> in_cold_start(std::in_place, cold_start);
  // Lives until the window is gone, so the last batches are flushed on the way out.
  const DesktopLogging logging = install_desktop_logging();
  extend_path_at_startup();
  air_gapped_flag_init();

  auto context = build_shell_context_on_thread(embedded_assets());
  if (!context) {
    std::fprintf(stderr, "zelk-desktop: %s\n", context.error().c_str());
    return 1;
  }

  zelk::shell::Shell shell(*context, shell_options(*context));
  const bool air_gapped = air_gapped_active();
  if (air_gapped) {
    zelk::core::log::info("zelk_desktop", "air-gapped mode active: auto-updater disabled");
  }
  for (auto& plugin : desktop_plugins(*context, air_gapped)) shell.register_plugin(std::move(plugin));

  DesktopSession session;
  auto ran = shell.run([&](zelk::shell::ShellHandle& handle) {
    auto ready = setup_desktop(handle, session);
    logging.record_span("desktop.cold_start", cold_start, cold_start_ns, unix_nanos(), {{"ok", ready.has_value()}});
    in_cold_start.reset();
    return ready;
  });
  session.shutdown();
  if (!ran) {
    std::fprintf(stderr, "zelk-desktop: error while running the application: %s\n", ran.error().c_str());
    return 1;
  }
  return 0;
}

}  // namespace zelk::desktop
