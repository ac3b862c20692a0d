/*
 * Handles the commands that store, test, list and remove provider API keys. The key itself goes to
 * the keychain under an account name derived from the provider, while the database keeps a record
 * of its status, so the handlers have to keep two stores in step. Setting and testing a key both
 * end by reading the provider's view back from the database, and the views returned to the caller
 * come from there, not from the keychain.
 */
#include "commands/byok.hpp"

#include <fmt/format.h>

#include "byok/keychain.hpp"
#include "byok/provider_config.hpp"
#include "byok/validation.hpp"
#include "db/db_pool.hpp"
#include "ipc/command_table.hpp"
#include "state/app_state.hpp"
#include "zelk/core/log.hpp"
#include "zelk/core/time.hpp"
#include "zelk/core/try.hpp"
#include "zelk/core/utf8.hpp"

namespace zelk::desktop {
namespace {

using namespace byok;

constexpr size_t kMaxKeyBytes = 1024;
constexpr std::string_view kTarget = "zelk.byok";

// Reads the record again after a change, so the answer shows what was stored and not what the
// handler meant to store.
CommandOutcome view_outcome(AppState& state, core::Provider p) {
  auto view = load_view(*state.db, p);
  if (!view) return std::unexpected(CommandError::db(view.error()));
  return view->to_json();
}

CommandOutcome byok_set_key(AppState& state, const Args& args) {
  auto provider = args.get<core::Provider>("provider");
  if (!provider) return std::unexpected(provider.error());
  auto raw = args.get<std::string>("key");
  if (!raw) return std::unexpected(raw.error());
  // Surrounding white space (a pasted line break) is never part of a key.
  const std::string_view key = core::utf8::trim(*raw);
  if (key.empty()) return std::unexpected(CommandError::validation("key", "API key cannot be empty"));
  // The limit counts bytes after trimming: a key of 1024 bytes passes even with a line break
  // pasted behind it, and one of 1025 is refused.
  if (key.size() > kMaxKeyBytes) {
    return std::unexpected(CommandError::validation(
        "key", fmt::format("API key exceeds {} byte maximum (got {} bytes)", kMaxKeyBytes, key.size())));
  }
  // The keychain comes first: if it refuses the key, the command ends here and the table never
  // records a key that was not stored.
  ZELK_TRY(keychain_set(provider_account(*provider), key));
  if (auto ok = record_key_stored(*state.db, *provider); !ok) return std::unexpected(CommandError::db(ok.error()));
  core::log::info(kTarget, fmt::format("key stored for {}", core::provider_wire(*provider)));
  return view_outcome(state, *provider);
}

CommandOutcome byok_test_connection(AppState& state, const Args& args) {
  auto provider = args.get<core::Provider>("provider");
  if (!provider) return std::unexpected(provider.error());
  auto key = keychain_get(provider_account(*provider));
  if (!key) return std::unexpected(key.error());
  const ProbeOutcome outcome = probe_key(*provider, *key);
  // The result is recorded before the probe's own error is returned below, so a failed check also
  // leaves its status, message and time in the table. A key that cannot be read returns earlier
  // and records nothing.
  if (auto ok = record_probe(*state.db, *provider, outcome.status, outcome.message, core::now_ms()); !ok) {
    return std::unexpected(CommandError::db(ok.error()));
  }
  core::log::info(kTarget, fmt::format("key check for {}: {} ({})", core::provider_wire(*provider),
                                       validation_status_text(outcome.status), outcome.message));
  if (outcome.error) return std::unexpected(*outcome.error);
  return view_outcome(state, *provider);
}

CommandOutcome byok_list_providers(AppState& state, const Args&) {
  auto views = load_all_views(*state.db);
  if (!views) return std::unexpected(CommandError::db(views.error()));
  auto out = nlohmann::ordered_json::array();
  for (auto& v : *views) {
    // The table remembers a key; the keychain may have lost it since (a reboot
    // emptied the kernel keyring, the user cleared the Secret Service).
    if (v.status != ValidationStatus::Missing) {
      auto key = keychain_get(provider_account(v.provider));
      // A validation error is taken to mean that the keychain has no such key. Errors of another
      // kind leave the stored status as it is. The change applies to this answer and is not
      // written back to the table.
      if (!key && key.error().kind() == CommandErrorKind::Validation) {
        v.status = ValidationStatus::Missing;
        v.last_tested_at_ms.reset();
      }
    }
    out.push_back(v.to_json());
  }
  return out;
}

CommandOutcome byok_remove_key(AppState& state, const Args& args) {
  auto provider = args.get<core::Provider>("provider");
  if (!provider) return std::unexpected(provider.error());
  // Deleting from the keychain first means that a failure here keeps the record, so the provider
  // does not look removed while its key may still exist.
  ZELK_TRY(keychain_delete(provider_account(*provider)));
  if (auto ok = remove_record(*state.db, *provider); !ok) return std::unexpected(CommandError::db(ok.error()));
  core::log::info(kTarget, fmt::format("key removed for {}", core::provider_wire(*provider)));
  return nullptr;
}

}  // namespace

void register_byok_commands(CommandTable& table) {
  table.add("byok_set_key", byok_set_key);
  table.add("byok_test_connection", byok_test_connection);
  table.add("byok_list_providers", byok_list_providers);
  table.add("byok_remove_key", byok_remove_key);
}

}  // namespace zelk::desktop
