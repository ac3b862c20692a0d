/*
 * Reads and writes the key/value settings that the page may use. A value is stored as JSON text,
 * exactly as it was sent, and is handed back as a string holding that text. Writing goes through
 * validate_setting, which knows a fixed set of keys and the values each accepts; reading takes any
 * key but answers null for the hidden ones. The telemetry consent key takes its own path after
 * validation.
 */
#include "commands/settings.hpp"

#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "db/db_pool.hpp"
#include "ipc/command_table.hpp"
#include "ipc/strict_json.hpp"
#include "state/app_state.hpp"
#include "telemetry/consent.hpp"
#include "zelk/core/time.hpp"
#include "zelk/core/ulid.hpp"
#include "zelk/core/try.hpp"

namespace zelk::desktop {

namespace {

// The bearer token of the cloud service must never reach the page.
constexpr std::string_view kHiddenKeys[] = {"cloud_sync_session_token"};

// The same strict reader as the call's arguments: a text with anything after its
// one JSON value (a NUL byte included) is not JSON.
std::optional<nlohmann::ordered_json> parse_json(std::string_view text) {
  auto parsed = parse_strict_json(text);
  // The parser's own error is dropped: validate_setting reports what the key expects, whatever was
  // wrong with the text.
  if (!parsed) return std::nullopt;
  return std::move(parsed->value);
}

bool is_string_in(const std::optional<nlohmann::ordered_json>& v, std::initializer_list<std::string_view> accepted) {
  // The type is tested first because get_ref throws when the value is not a string. The comparison
  // below is exact, so "Dark" does not match "dark".
  if (!v || !v->is_string()) return false;
  const auto& s = v->get_ref<const std::string&>();
  for (auto a : accepted) {
    if (s == a) return true;
  }
  return false;
}

CommandOutcome settings_get(AppState& state, const Args& args) {
  auto key = args.get<std::string>("key");
  if (!key) return std::unexpected(key.error());
  for (auto hidden : kHiddenKeys) {
    // Answers the same null as an unset key and does so before the query, so the reply does not
    // show whether a value is stored.
    if (*key == hidden) return nullptr;
  }
  auto row = state.db->query_optional("SELECT value FROM settings WHERE key = ?1", {*key});
  if (!row) return std::unexpected(CommandError::db(row.error()));
  if (!*row) return nullptr;
  auto value = (*row)->text(0);
  if (!value) return std::unexpected(CommandError::db(value.error()));
  // The text is wrapped, not parsed: a stored "dark" reaches the page with its quotes, and the
  // page has to parse it.
  return nlohmann::ordered_json(std::move(*value));
}

CommandOutcome settings_set(AppState& state, const Args& args) {
  auto key = args.get<std::string>("key");
  if (!key) return std::unexpected(key.error());
  auto value = args.get<std::string>("value");
  if (!value) return std::unexpected(value.error());
  // Must stay ahead of both write paths below, as neither checks the value here.
  ZELK_TRY(validate_setting(*key, *value));
  if (*key == "telemetry_opt_in") {
    // Consent goes through telemetry: switching it off empties the queue as well.
    if (auto r = store_telemetry_opt_in(*state.db, *value); !r) return std::unexpected(CommandError::db(r.error()));
    return nullptr;
  }
  auto r = state.db->execute(
      "INSERT INTO settings (key, value, updated_at) VALUES (?1, ?2, ?3) "
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at",
      {*key, *value, core::now_ms()});
  if (!r) return std::unexpected(CommandError::db(r.error()));
  return nullptr;
}

}  // namespace

std::expected<void, CommandError> validate_setting(std::string_view key, std::string_view value) {
  const auto field = fmt::format("settings.{}", key);
  const auto parsed = parse_json(value);
  // Adds the rejected text to the expectation, for example `expected one of en/pt-br: "fr"`.
  auto refuse = [&](std::string_view expected) {
    return std::unexpected(CommandError::validation(field, fmt::format("{}: {}", expected, value)));
  };
  if (key == "theme") {
    if (!is_string_in(parsed, {"system", "light", "dark"})) return refuse("expected one of system/light/dark");
  } else if (key == "lang") {
    if (!is_string_in(parsed, {"en", "pt-br"})) return refuse("expected one of en/pt-br");
  } else if (key == "quick_mode_default" || key == "telemetry_opt_in") {
    if (!parsed || !parsed->is_boolean()) return refuse("expected true or false");
  } else if (key == "mcp_server_state") {
    if (!is_string_in(parsed, {"stopped", "starting", "running", "degraded", "failed"})) {
      return refuse("expected one of stopped/starting/running/degraded/failed");
    }
  } else if (key == "last_active_project_id") {
    // The order matters: get_ref runs only once the value is known to be a string. JSON null is
    // accepted and means no project; text that is not JSON leaves `parsed` empty and is refused.
    const bool ok = parsed && (parsed->is_null() ||
                               (parsed->is_string() && core::Ulid::parse(parsed->get_ref<const std::string&>())));
    if (!ok) return refuse("expected null or a quoted ULID string");
  } else {
    // Unknown keys are refused, not stored. The hidden session token has no branch above, so
    // settings_set cannot write it either.
    return std::unexpected(CommandError::validation(
        field, fmt::format("unknown setting key '{}' — only the canonical KV slots from migration 0006 are allowed",
                           key)));
  }
  return {};
}

void register_settings_commands(CommandTable& table) {
  table.add("settings_get", settings_get);
  table.add("settings_set", settings_set);
}

}  // namespace zelk::desktop
