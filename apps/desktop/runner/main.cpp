// zelk-ipc-runner: boots the desktop's state exactly as zelk-desktop does (same
// database file, migrations, registry, telemetry), without window or sidecar,
// and serves the command table over stdin/stdout, one JSON object per line.
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "cloud_sync/setup.hpp"
#include "commands/register_all.hpp"
#include "ipc/command_table.hpp"
#include "mcp_supervisor/start.hpp"
#include "platform/child_process.hpp"
#include "runner/runner.hpp"
#include "state/air_gapped.hpp"
#include "state/app_state.hpp"
#include "state/desktop_boot.hpp"
#include "state/runtime.hpp"
#include "state/startup_path.hpp"

namespace {

class PrintingEvents final : public zelk::desktop::EventSink {
 public:
  explicit PrintingEvents(std::shared_ptr<zelk::desktop::LineWriter> w) : w_(std::move(w)) {}
  void emit(std::string name, nlohmann::ordered_json payload) override {
    nlohmann::ordered_json line;
    line["event"] = std::move(name);
    line["payload"] = std::move(payload);
    zelk::desktop::write_line(*w_, line);
  }

 private:
  std::shared_ptr<zelk::desktop::LineWriter> w_;
};

// The end of input answers every request sent before it. SIGTERM or SIGINT quits
// as closing the window does: running children (a hook, a push) are ended, their
// commands answer, and the runner exits.
void quit_on_signal() {
  sigset_t quit;
  sigemptyset(&quit);
  sigaddset(&quit, SIGTERM);
  sigaddset(&quit, SIGINT);
  // Blocked here before any other thread exists, so only the watcher below takes them.
  pthread_sigmask(SIG_BLOCK, &quit, nullptr);
  std::thread([quit] {
    int sig = 0;
    if (sigwait(&quit, &sig) != 0) return;
    zelk::desktop::platform::end_running_children();
    // The commands whose children just ended write their answers now.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::fflush(stdout);
    std::_Exit(0);
  }).detach();
}

}  // namespace

int main() {
  using namespace zelk::desktop;
  std::signal(SIGPIPE, SIG_IGN);
  std::ios::sync_with_stdio(false);
  quit_on_signal();

  extend_path_at_startup();
  air_gapped_flag_init();

  auto writer = make_line_writer(stdout);
  auto events = std::make_shared<PrintingEvents>(writer);
  auto state = boot_desktop_state(events);
  if (!state) {
    std::fprintf(stderr, "zelk-ipc-runner: %s\n", state.error().message.c_str());
    return 1;
  }

  // Tests of the MCP supervisor opt in; the runner starts no sidecar otherwise.
  if (const char* v = std::getenv("ZELK_IPC_RUNNER_START_MCP"); v && std::string_view(v) == "1") start_mcp_supervisor(**state);

  // The cloud sync engine and its loop, as the desktop's set-up starts them.
  zelk::desktop::cloud_sync::start_cloud_sync(**state);

  CommandTable table;
  register_all_commands(table);
  const int rc = serve_requests(std::cin, writer, *state, table);
  zelk::desktop::cloud_sync::stop_cloud_sync(**state);
  (*state)->runtime->shutdown();
  return rc;
}
