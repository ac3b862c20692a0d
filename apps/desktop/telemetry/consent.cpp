/*
 * Decides whether telemetry is permitted from one settings row and stores changes to that choice.
 * Reading and storing share a single test of the JSON text, so both agree on what counts as
 * consent.
 */
#include "telemetry/consent.hpp"

#include <string>

#include "zelk/core/strict_json.hpp"
#include "zelk/core/time.hpp"

namespace zelk::desktop {

bool opt_in_text_consents(std::string_view value_json) {
  // The reader settings_set validates with: " true" is true, "\"true\"" is not.
  auto parsed = core::parse_strict_json(value_json);
  return parsed && parsed->value.is_boolean() && parsed->value.get<bool>();
}

bool telemetry_opted_in(db::Connection& conn) {
  auto row = conn.query_optional("SELECT value FROM settings WHERE key = ?1", {"telemetry_opt_in"});
  // A failed query and a missing row both mean no consent, as does text that cannot be read below.
  if (!row || !*row) return false;
  auto v = (*row)->text(0);
  return v && opt_in_text_consents(*v);
}

bool telemetry_opted_in(db::DbPool& pool) {
  auto lease = pool.acquire();
  return lease && telemetry_opted_in(**lease);
}

std::expected<void, db::SqlError> store_telemetry_opt_in(db::DbPool& pool, std::string_view value_json) {
  // The setting and the queue cleanup share one transaction, and commit is reached only when both
  // statements succeeded.
  auto tx = pool.begin();
  if (!tx) return std::unexpected(tx.error());
  auto stored = tx->conn().execute(
      "INSERT INTO settings (key, value, updated_at) VALUES (?1, ?2, ?3) "
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at",
      {"telemetry_opt_in", std::string(value_json), core::now_ms()});
  if (!stored) return std::unexpected(stored.error());
  // Anything but true drops the events not yet sent; rows with a sent_at stay.
  if (!opt_in_text_consents(value_json)) {
    if (auto emptied = tx->conn().execute("DELETE FROM posthog_queue WHERE sent_at IS NULL"); !emptied) {
      return std::unexpected(emptied.error());
    }
  }
  return tx->commit();
}

}  // namespace zelk::desktop
