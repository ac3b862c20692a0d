#include "telemetry/handle.hpp"

#include <cstdlib>

#include <fmt/format.h>

#include "zelk/core/log.hpp"
#include "zelk/core/time.hpp"
#include "zelk/core/ulid.hpp"

namespace zelk::desktop {

TelemetryConfig TelemetryConfig::from_env() {
  TelemetryConfig c;
  const char* endpoint = std::getenv("ZELK_POSTHOG_ENDPOINT");
  c.endpoint = (endpoint != nullptr && *endpoint != '\0') ? endpoint : kDefaultPosthogEndpoint;
  if (const char* key = std::getenv("ZELK_POSTHOG_KEY"); key != nullptr && *key != '\0') c.api_key = key;
  return c;
}

std::shared_ptr<TelemetrySink> start_telemetry(const std::shared_ptr<db::DbPool>& pool, TelemetryConfig config) {
  auto fail = [](const std::string& why) -> std::shared_ptr<TelemetrySink> {
    core::log::warn("zelk.telemetry",
                    fmt::format("telemetry could not start, analytics events are discarded: {}", why));
    return std::make_shared<DiscardingTelemetry>();
  };
  if (!pool) return fail("no database");
  if (auto q = pool->query_one("SELECT COUNT(*) FROM posthog_queue WHERE sent_at IS NULL"); !q) {
    return fail(q.error().message);
  }
  // One anonymous id per installation, kept as JSON text like every setting.
  const std::string id = fmt::format("\"{}\"", core::Ulid::generate().to_string());
  if (auto r = pool->execute(
          "INSERT INTO settings (key, value, updated_at) VALUES (?1, ?2, ?3) ON CONFLICT(key) DO NOTHING",
          {"telemetry_distinct_id", id, core::now_ms()});
      !r) {
    return fail(r.error().message);
  }
  return std::make_shared<TelemetryHandle>(pool, std::move(config));
}

}  // namespace zelk::desktop
