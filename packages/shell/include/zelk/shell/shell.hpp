#pragma once

#include "zelk/shell/invoke.hpp"
#include "zelk/shell/origin.hpp"
#include "zelk/shell/plugin.hpp"
#include "zelk/shell/shell_context.hpp"

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zelk::shell {

class ShellHandle;
using SetupHook = std::function<std::expected<void, std::string>(ShellHandle&)>;
// Opens an address in the system browser (the default uses gtk_show_uri_on_window).
using ExternalOpener = std::function<void(const std::string& uri)>;

struct ShellOptions {
  std::string window_label = "main";
  // Origins whose pages may invoke commands; the first one serves the embedded assets.
  std::vector<std::string> ipc_origins{"zelk://localhost"};
  // Further origins the view may show (their pages get no bridge); empty in the program.
  std::vector<std::string> extra_navigable_origins;
  // Overrides the configured window URL (the development server of debug builds, tests).
  std::string start_url;
  bool developer_tools = false;
  bool automation = false;  // let WebKitWebDriver drive the window
  // A folder whose modules the web process loads as it starts (WebKit loads them all);
  // empty for none.
  std::filesystem::path web_process_modules;
  ExternalOpener open_external;
};

// What the setup hook and the application get to talk to the running shell.
class ShellHandle {
 public:
  virtual ~ShellHandle() = default;
  virtual void set_invoke_handler(InvokeHandler handler) = 0;
  virtual void set_listen_hook(ListenHook hook) = 0;
  virtual EventEmitter emitter() = 0;
  virtual const ShellContext& context() const = 0;
  virtual void quit() = 0;  // thread-safe
};

// The desktop shell: one GTK window with a WebKit view serving the embedded assets from
// its own origin, the IPC bridge, events and channels. GTK is touched on the calling
// thread only, which must be the main thread.
class Shell {
 public:
  Shell(const ShellContext& context, ShellOptions options);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  void register_plugin(std::unique_ptr<Plugin> plugin);
  std::vector<std::string> plugin_names() const;

  // Opens the window, starts loading the page, runs `setup` and runs the main loop until the
  // window closes or quit() is called; the page's messages are handled only once setup has
  // returned. Fails when there is no display or setup fails.
  std::expected<void, std::string> run(const SetupHook& setup);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zelk::shell
