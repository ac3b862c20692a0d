#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include <nlohmann/json.hpp>

#include "db/db_pool.hpp"
#include "state/app_state.hpp"
#include "state/telemetry_sink.hpp"

namespace zelk::desktop {

// Most unsent events kept; at the cap the oldest unsent one is dropped.
inline constexpr int64_t kTelemetryQueueCap = 10'000;

// Records one analytics event. With the live handle and the user opted in
// (telemetry_opt_in true) the properties (any JSON value) pass through key
// redaction and the event joins the posthog_queue table; without consent, and with
// the stub, it is discarded. Never fails its caller: failures are logged
// ("telemetry enqueue failed", target zelk.telemetry) and swallowed. An
// ordered_json converts implicitly.
void telemetry_enqueue(TelemetrySink& sink, std::string_view name, const nlohmann::json& properties);
void telemetry_enqueue(const AppState& state, std::string_view name, const nlohmann::json& properties);

// Events not yet sent.
std::expected<int64_t, db::SqlError> telemetry_queue_size(db::DbPool& pool);

}  // namespace zelk::desktop
