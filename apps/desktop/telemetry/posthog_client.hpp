#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "telemetry/handle.hpp"

namespace zelk::desktop {

// What one flush did; the caller only logs it.
struct FlushReport {
  int64_t sent = 0;
  std::string error;  // empty when every queued event went out (redacted)
};

// Sends the unsent events of the queue, oldest first, in batches to the
// PostHog-compatible batch endpoint and marks them sent. Does nothing unless the
// user has opted in; fails (logged) without a project key. A
// failure stops the flush, leaves the rest queued and is logged
// (target zelk.telemetry).
FlushReport telemetry_flush(TelemetryHandle& handle);

// The batch URL: the endpoint itself when it already ends in /batch or
// /batch/, else the endpoint with "/batch/" appended.
std::string posthog_batch_url(std::string_view endpoint);

// One event of the batch: {event, distinct_id, properties, timestamp}; a
// properties value that is not an object becomes the single property `value`.
nlohmann::json posthog_batch_event(std::string_view event, const nlohmann::json& properties,
                                   std::string_view distinct_id, int64_t created_at_ms);

}  // namespace zelk::desktop
