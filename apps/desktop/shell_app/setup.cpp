#include "shell_app/setup.hpp"

#include "platform/child_process.hpp"

#include "zelk/core/log.hpp"
#include "cloud_sync/setup.hpp"
#include "commands/register_all.hpp"
#include "ipc/command_table.hpp"
#include "mcp_supervisor/health.hpp"
#include "mcp_supervisor/start.hpp"
#include "zelk/shell/sidecar.hpp"
#include "state/app_state.hpp"
#include "state/desktop_boot.hpp"
#include "state/runtime.hpp"
#include "shell_app/window_theme.hpp"

#include <fmt/format.h>

namespace zelk::desktop {
namespace {

using ojson = nlohmann::ordered_json;

std::string wire_text(const ojson& value) { return value.dump(-1, ' ', false, ojson::error_handler_t::replace); }

// Native events reach the page's listeners through the window's bridge.
class BridgeEvents final : public EventSink {
 public:
  explicit BridgeEvents(zelk::shell::EventEmitter emitter) : emitter_(std::move(emitter)) {}
  void emit(std::string name, ojson payload) override { emitter_.emit_json(name, wire_text(payload)); }

 private:
  zelk::shell::EventEmitter emitter_;
};

class BridgeChannel final : public ChannelHandle {
 public:
  explicit BridgeChannel(zelk::shell::ChannelSender sender) : sender_(std::move(sender)) {}
  std::expected<void, std::string> send(const ojson& message) override { return sender_.send_json(wire_text(message)); }
  bool is_closed() const override { return !sender_.is_open(); }

 private:
  zelk::shell::ChannelSender sender_;
};

// The channels a page passed in one invoke's arguments.
class BridgeChannels final : public ChannelFactory {
 public:
  explicit BridgeChannels(const zelk::shell::Invocation& inv)
      : sink_(inv.channels), generation_(inv.generation) {}
  std::expected<std::shared_ptr<ChannelHandle>, std::string> make_channel(const ojson& arg) override {
    auto id = zelk::shell::channel_ref(nlohmann::json::parse(arg.dump(), nullptr, false));
    if (!id) return std::unexpected("expected a channel");
    return std::make_shared<BridgeChannel>(zelk::shell::ChannelSender(sink_, generation_, *id));
  }

 private:
  std::weak_ptr<zelk::shell::ChannelSink> sink_;
  std::uint64_t generation_;
};

}  // namespace

void DesktopSession::shutdown() {
  // The sync loop and its requests end first, so that the runtime need not wait for them.
  if (state) cloud_sync::stop_cloud_sync(*state);
  // Children of commands still running (a hook, a push) are ended so the program exits within seconds.
  platform::end_running_children();
  if (state && state->runtime) state->runtime->shutdown();
  table.reset();
  state.reset();
}

std::expected<void, std::string> setup_desktop(zelk::shell::ShellHandle& shell, DesktopSession& session) {
  auto booted = boot_desktop_state(std::make_shared<BridgeEvents>(shell.emitter()));
  if (!booted) return std::unexpected(booted.error().message);
  session.state = std::move(*booted);
  // The MCP server is the companion program the bundle configuration names.
  auto server = zelk::shell::sidecar_path(shell.context().config.bundle, "zelk-mcp-server");
  if (!server) zelk::core::log::error("zelk.mcp.supervisor", server.error());
  start_mcp_supervisor(*session.state, server ? *server : std::filesystem::path());
  // Cloud sync: the engine and its 60 s loop (not in sandbox mode).
  cloud_sync::start_cloud_sync(*session.state);

  follow_stored_theme(*session.state);

  session.table = std::make_shared<CommandTable>();
  register_all_commands(*session.table);

  std::weak_ptr<AppState> weak_state = session.state;
  std::weak_ptr<const CommandTable> weak_table = session.table;
  shell.set_invoke_handler([weak_state, weak_table](zelk::shell::Invocation inv) {
    auto state = weak_state.lock();
    auto table = weak_table.lock();
    if (!state || !table) return inv.reply.reject_text("the application is shutting down");
    auto args = parse_strict_json(inv.args_json);
    if (!args) {
      return inv.reply.reject_text(fmt::format("invalid args for command `{}`: {}", inv.command, args.error()));
    }
    auto channels = std::make_shared<BridgeChannels>(inv);
    auto reply = std::make_shared<zelk::shell::Reply>(std::move(inv.reply));
    // The open list of a <select> is GTK's, out of the page's reach: it follows each stored theme.
    const auto theme = theme_written_by(inv.command, args->value);
    table->dispatch(
        state, inv.command, std::move(*args), std::move(channels),
        [reply, theme](CommandOutcome outcome) {
          if (outcome && theme) zelk::shell::set_color_scheme(*theme);
          if (outcome) {
            reply->resolve_json(wire_text(*outcome));
          } else {
            reply->reject_json(wire_text(outcome.error().to_json()));
          }
        },
        inv.stop);
  });
  // A page that starts listening late learns the MCP server's health; only that new
  // listener hears it again, not every listener of the page.
  shell.set_listen_hook([weak_state](std::string_view event, std::function<void(std::string)> send_to_listener) {
    auto state = weak_state.lock();
    if (!state || event != kMcpHealthEvent) return;
    if (auto mcp = state->mcp.get()) send_to_listener(ojson(mcp->health()).dump());
  });
  zelk::core::log::info("zelk_desktop", "boot complete");
  return {};
}

}  // namespace zelk::desktop
