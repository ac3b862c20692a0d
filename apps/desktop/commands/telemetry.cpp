/*
 * Lets the page set telemetry consent, ask for the queue size and capture its own events. Consent
 * is stored in the database first, and opting in then tries to flush the queue. A captured event
 * passes validate_capture, which limits its name and its size, before it is put on the queue.
 */
#include "commands/telemetry.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "db/db_pool.hpp"
#include "ipc/command_table.hpp"
#include "state/app_state.hpp"
#include "telemetry/consent.hpp"
#include "telemetry/handle.hpp"
#include "telemetry/posthog_client.hpp"
#include "telemetry/queue.hpp"
#include "zelk/core/try.hpp"

namespace zelk::desktop {
namespace {

CommandOutcome telemetry_set_opt_in(AppState& state, const Args& args) {
  auto opted_in = args.get<bool>("optedIn");
  if (!opted_in) return std::unexpected(opted_in.error());
  // Declining or switching off also empties the queue.
  if (auto r = store_telemetry_opt_in(*state.db, *opted_in ? "true" : "false"); !r) {
    return std::unexpected(CommandError::db(r.error()));
  }
  if (*opted_in) {
    // The flush logs its own failure; the command answers either way.
    if (auto* live = dynamic_cast<TelemetryHandle*>(state.telemetry.get())) (void)telemetry_flush(*live);
  }
  return nullptr;
}

CommandOutcome telemetry_queue_size_cmd(AppState& state, const Args&) {
  auto n = telemetry_queue_size(*state.db);
  if (!n) return std::unexpected(CommandError::db(n.error()));
  return *n;
}

CommandOutcome telemetry_capture(AppState& state, const Args& args) {
  auto event = args.get<std::string>("event");
  if (!event) return std::unexpected(event.error());
  auto properties = args.get<nlohmann::json>("properties");
  if (!properties) return std::unexpected(properties.error());
  // Checked before queueing, so a refused event leaves the queue untouched and the page gets the
  // reason.
  ZELK_TRY(validate_capture(*event, *properties));
  telemetry_enqueue(state, *event, *properties);
  return nullptr;
}

}  // namespace

std::expected<void, CommandError> validate_capture(std::string_view event, const nlohmann::json& properties) {
  // Length is counted in bytes; the limit itself is still accepted.
  if (event.empty() || event.size() > kEventNameMaxBytes) {
    return std::unexpected(
        CommandError::validation("event", fmt::format("event name length must be 1..={}", kEventNameMaxBytes)));
  }
  // Plain ASCII ranges keep the result independent of the locale. For example, `task.done_2`
  // passes, while `Task` fails on its capital and `a-b` on its hyphen.
  const bool allowed = std::ranges::all_of(event, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
  });
  if (!allowed) {
    return std::unexpected(
        CommandError::validation("event", "event name must be lowercase ASCII + digits + `_` + `.` only"));
  }
  std::string serialised;
  // dump throws when a string is not valid UTF-8; it is caught here so that the page gets a
  // validation error instead of an exception.
  try {
    serialised = properties.dump();
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(CommandError::validation("properties", fmt::format("could not serialise properties: {}", e.what())));
  }
  // Measures the compact JSON text in bytes, so the names and punctuation count as well as the
  // values.
  if (serialised.size() > kPropertiesMaxBytes) {
    return std::unexpected(CommandError::validation(
        "properties",
        fmt::format("properties payload exceeds {} bytes (got {})", kPropertiesMaxBytes, serialised.size())));
  }
  return {};
}

void register_telemetry_commands(CommandTable& table) {
  table.add("telemetry_set_opt_in", telemetry_set_opt_in);
  table.add("telemetry_queue_size", telemetry_queue_size_cmd);
  table.add("telemetry_capture", telemetry_capture);
}

}  // namespace zelk::desktop
