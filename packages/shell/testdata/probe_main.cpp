// zelk-shell-probe: the shell around a proof page with a few test commands, so that the
// end-to-end tests can drive the bridge through WebDriver without the desktop's commands.
// Environment: ZELK_PROBE_EXTRA_ORIGIN, an origin the view may show without a bridge.
#include "zelk/shell/builtin_plugins.hpp"
#include "zelk/shell/shell.hpp"

#include <gtk/gtk.h>

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace zelk::shell::testing {
AssetSet proof_assets();
}

namespace {

using nlohmann::json;
using namespace zelk::shell;

// Written by the detached threads of "forward" and "slow" and read by "state", hence atomic. They
// are global because they must outlast the invocation that started the work.
std::atomic<bool> g_forwarder_ended{false};
std::atomic<int> g_forwarder_sent{0};
std::atomic<bool> g_slow_stopped{false};

// A file that cannot be opened gives an empty string, not an error; main relies on the parse
// results to notice.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replies with its own name and the command it received, so a test can see which plugin a call was
// routed to.
class EchoPlugin final : public Plugin {
 public:
  explicit EchoPlugin(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  void invoke(std::string_view command, Invocation inv) override {
    inv.reply.resolve(json{{"plugin", name_}, {"command", command}});
  }

 private:
  std::string name_;
};

// The dialog on screen, if any.
GtkWidget* open_dialog() {
  // With several visible dialogs the last one in the list wins; null means there is none.
  GtkWidget* dialog = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* l = windows; l; l = l->next) {
    if (GTK_IS_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) dialog = GTK_WIDGET(l->data);
  }
  // Frees the list cells only; GTK keeps ownership of the windows.
  g_list_free(windows);
  return dialog;
}

// Picks a branch by command name. Slow or blocking work moves the invocation into a detached
// thread, which then owns the reply. Since cmd refers into inv, it must not be read after that
// move.
void answer(Invocation inv, EventEmitter emitter) {
  json args = json::parse(inv.args_json);
  const auto& cmd = inv.command;
  if (cmd == "echo") {
    inv.reply.resolve(args);
  } else if (cmd == "fail_text") {
    inv.reply.reject_text(args.value("text", "refused"));
  } else if (cmd == "fail_object") {
    inv.reply.reject(json{{"kind", "validation"},
                          {"message", "validation failed on `x`: must not be empty"},
                          {"details", {{"field", "x"}, {"message", "must not be empty"}}}});
  } else if (cmd == "stream") {
    auto id = channel_ref(args.value("channel", json()));
    if (!id) return inv.reply.reject_text("invalid args `channel` for command `stream`: expected a channel");
    // With count 3 the thread sends 0, 1, 2 and then resolves with sent 3. A failed send rejects
    // instead, so the reply tells whether the whole stream was accepted.
    std::thread([inv = std::move(inv), id = *id, count = args.value("count", 0)]() mutable {
      auto ch = inv.channel(id);
      for (int i = 0; i < count; ++i) {
        if (!ch.send(json(i))) return inv.reply.reject_text("channel closed early");
      }
      inv.reply.resolve(json{{"sent", count}});
    }).detach();
  } else if (cmd == "forward") {
    auto id = channel_ref(args.value("channel", json()));
    if (!id) return inv.reply.reject_text("invalid args `channel` for command `forward`: expected a channel");
    // Reset before the thread starts, so that "state" does not show the results of an earlier run.
    g_forwarder_ended = false;
    g_forwarder_sent = 0;
    auto ch = inv.channel(*id);
    // Answered before anything is sent: the channel goes on being used after its command has
    // finished, and only a failed send ends the loop.
    inv.reply.resolve(json(nullptr));
    std::thread([ch] {
      for (int i = 0;; ++i) {
        if (!ch.send(json(i))) break;
        ++g_forwarder_sent;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      g_forwarder_ended = true;
    }).detach();
  } else if (cmd == "slow") {
    g_slow_stopped = false;
    std::thread([inv = std::move(inv)]() mutable {
      // Checks for a stop request every 10 ms and gives up after 1000 rounds, about ten seconds.
      for (int i = 0; i < 1000 && !inv.stop.stop_requested(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      // Stored before the reply, and true only if a stop was requested; running out of rounds
      // leaves it false.
      g_slow_stopped = inv.stop.stop_requested();
      inv.reply.resolve(json("late"));
    }).detach();
  } else if (cmd == "state") {
    // Lets a test poll the background threads, whose progress no other reply reports.
    inv.reply.resolve(json{{"forwarderEnded", g_forwarder_ended.load()},
                           {"forwarderSent", g_forwarder_sent.load()},
                           {"slowStopped", g_slow_stopped.load()}});
  } else if (cmd == "dialog_answer") {
    // Plays the user: answers the dialog that is open.
    GtkWidget* dialog = open_dialog();
    if (!dialog) return inv.reply.reject_text("no dialog is open");
    if (GTK_IS_FILE_CHOOSER(dialog)) {
      auto* chooser = GTK_FILE_CHOOSER(dialog);
      if (args.contains("folder")) {
        // The chooser changes folders asynchronously: answer once it shows the one asked for.
        const std::string folder = args["folder"].get<std::string>();
        // GTK returns a newly allocated string or null, so it is compared first and then freed.
        char* current = gtk_file_chooser_get_current_folder(chooser);
        const bool there = current && folder == current;
        g_free(current);
        if (!there) {
          gtk_file_chooser_set_current_folder(chooser, folder.c_str());
          // This rejection means try again: the folder change has been started, and a later call
          // with the same folder passes once the chooser shows it.
          return inv.reply.reject_text("the dialog is still changing folders");
        }
      }
      if (args.contains("name")) gtk_file_chooser_set_current_name(chooser, args["name"].get<std::string>().c_str());
    }
    const std::string response = args.value("response", "cancel");
    // Any unknown response text counts as cancel.
    const int code = response == "accept" ? GTK_RESPONSE_ACCEPT
                     : response == "yes"  ? GTK_RESPONSE_YES
                     : response == "no"   ? GTK_RESPONSE_NO
                     : response == "ok"   ? GTK_RESPONSE_OK
                                          : GTK_RESPONSE_CANCEL;
    GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(dialog));
    // Title, modality and parent are read before the response below, because its handlers run
    // synchronously and may destroy the dialog.
    inv.reply.resolve(json{{"title", gtk_window_get_title(GTK_WINDOW(dialog)) ? gtk_window_get_title(GTK_WINDOW(dialog)) : ""},
                           {"modal", static_cast<bool>(gtk_window_get_modal(GTK_WINDOW(dialog)))},
                           {"parent", parent ? gtk_window_get_title(parent) : ""}});
    gtk_dialog_response(GTK_DIALOG(dialog), code);
  } else if (cmd == "dialog_destroy") {
    // The dialog goes away without an answer (as with its parent window).
    GtkWidget* dialog = open_dialog();
    if (!dialog) return inv.reply.reject_text("no dialog is open");
    gtk_widget_destroy(dialog);
    inv.reply.resolve(json(nullptr));
  } else if (cmd == "emit") {
    // Emits from a thread of its own, so the emitter is also exercised away from the thread that
    // handles the command. The reply carries the result of emit.
    std::thread([inv = std::move(inv), emitter, args]() mutable {
      bool ok = emitter.emit(args.value("event", ""), args.value("payload", json()));
      inv.reply.resolve(json(ok));
    }).detach();
  } else {
    inv.reply.reject_text(fmt::format("command {} not found", cmd));
  }
}

}  // namespace

int main() {
  // Despite its name this is the path of the configuration file. The capability file is looked up
  // beside it: /a/b/conf.json leads to /a/b/probe_capability.json.
  const std::string dir = ZELK_PROOF_CONFIG;
  const std::string config_text = read_file(dir);
  ShellContext context;
  auto config = parse_shell_config(config_text);
  auto metadata = parse_app_metadata(config_text);
  auto grants = parse_capability(read_file(dir.substr(0, dir.rfind('/')) + "/probe_capability.json"));
  // Exit code 2 marks bad test data, while 1 below marks a shell that failed to run.
  if (!config || !metadata || !grants) {
    std::fprintf(stderr, "zelk-shell-probe: bad test configuration\n");
    return 2;
  }
  context.config = std::move(*config);
  context.metadata = std::move(*metadata);
  context.grants = std::move(*grants);
  context.assets = zelk::shell::testing::proof_assets();

  ShellOptions options;
  options.automation = true;
  // An empty variable counts the same as an unset one.
  if (const char* extra = std::getenv("ZELK_PROBE_EXTRA_ORIGIN"); extra && *extra) {
    options.extra_navigable_origins.push_back(extra);
  }
  Shell shell(context, options);
  // The echo stands in under the name "shell", while the dialog plugin is the real one, which the
  // dialog commands above then operate.
  shell.register_plugin(std::make_unique<EchoPlugin>("shell"));
  shell.register_plugin(make_dialog_plugin());
  auto result = shell.run([](ShellHandle& handle) -> std::expected<void, std::string> {
    auto emitter = handle.emitter();
    // The emitter is captured by value, so the handler does not depend on this callback's locals
    // once it has returned.
    handle.set_invoke_handler([emitter](Invocation inv) { answer(std::move(inv), emitter); });
    handle.set_listen_hook([](std::string_view event, std::function<void(std::string)> send) {
      // The text sent must be JSON, so dump adds the quotes around the string. Other events get no
      // replay when a listener registers.
      if (event == "probe:replay") send(json("replayed").dump());
    });
    return {};
  });
  if (!result) {
    std::fprintf(stderr, "zelk-shell-probe: %s\n", result.error().c_str());
    return 1;
  }
  return 0;
}
