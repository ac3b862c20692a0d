#include "telemetry/queue.hpp"

#include <fmt/format.h>

#include "platform/redact.hpp"
#include "telemetry/consent.hpp"
#include "telemetry/handle.hpp"
#include "zelk/core/log.hpp"
#include "zelk/core/time.hpp"

namespace zelk::desktop {
namespace {

constexpr std::string_view kTarget = "zelk.telemetry";

std::expected<void, std::string> insert_event(db::DbPool& pool, std::string_view name,
                                              const nlohmann::json& properties) {
  std::string props;
  try {
    props = platform::redact_json(properties).dump();
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(fmt::format("could not serialise properties: {}", e.what()));
  }
  const std::string event = platform::redact(name);
  auto tx = pool.begin();
  if (!tx) return std::unexpected(tx.error().message);
  // Read under the same write lock as the insert: an opt-out that empties the queue
  // cannot slip in between.
  if (!telemetry_opted_in(tx->conn())) return {};
  auto unsent = tx->conn().query_one("SELECT COUNT(*) FROM posthog_queue WHERE sent_at IS NULL");
  if (!unsent) return std::unexpected(unsent.error().message);
  auto count = unsent->int64(0);
  if (!count) return std::unexpected(count.error().message);
  if (*count >= kTelemetryQueueCap) {
    const int64_t excess = *count - kTelemetryQueueCap + 1;
    auto dropped = tx->conn().execute(
        "DELETE FROM posthog_queue WHERE id IN "
        "(SELECT id FROM posthog_queue WHERE sent_at IS NULL ORDER BY id LIMIT ?1)",
        {excess});
    if (!dropped) return std::unexpected(dropped.error().message);
    core::log::warn(kTarget, "telemetry queue at cap; dropping oldest event");
  }
  auto inserted = tx->conn().execute(
      "INSERT INTO posthog_queue (event, properties_json, created_at) VALUES (?1, ?2, ?3)",
      {event, props, core::now_ms()});
  if (!inserted) return std::unexpected(inserted.error().message);
  if (auto c = tx->commit(); !c) return std::unexpected(c.error().message);
  return {};
}

}  // namespace

void TelemetryHandle::enqueue(std::string_view event, const nlohmann::json& properties) {
  try {
    if (auto r = insert_event(*pool_, event, properties); !r) {
      core::log::warn(kTarget, "telemetry enqueue failed", {{"error", platform::redact(r.error())}});
    }
  } catch (const std::exception& e) {
    core::log::warn(kTarget, "telemetry enqueue failed", {{"error", platform::redact(e.what())}});
  }
}

void telemetry_enqueue(TelemetrySink& sink, std::string_view name, const nlohmann::json& properties) {
  sink.enqueue(name, properties);
}

void telemetry_enqueue(const AppState& state, std::string_view name, const nlohmann::json& properties) {
  if (state.telemetry) state.telemetry->enqueue(name, properties);
}

std::expected<int64_t, db::SqlError> telemetry_queue_size(db::DbPool& pool) {
  auto row = pool.query_one("SELECT COUNT(*) FROM posthog_queue WHERE sent_at IS NULL");
  if (!row) return std::unexpected(row.error());
  return row->int64(0);
}

}  // namespace zelk::desktop
