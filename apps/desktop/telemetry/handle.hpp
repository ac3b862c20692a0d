#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "db/db_pool.hpp"
#include "state/telemetry_sink.hpp"

namespace zelk::desktop {

// Where and with which project key the analytics batch goes.
struct TelemetryConfig {
  std::string endpoint;                // base URL, or the batch URL itself
  std::optional<std::string> api_key;  // none: nothing is ever sent
  std::chrono::milliseconds timeout{10'000};  // per batch request

  // ZELK_POSTHOG_ENDPOINT (default kDefaultPosthogEndpoint) and ZELK_POSTHOG_KEY.
  static TelemetryConfig from_env();
};

// A reserved name that never resolves: nothing is sent until ZELK_POSTHOG_ENDPOINT
// names a real endpoint (the flush then fails saying so).
inline constexpr const char* kDefaultPosthogEndpoint = "https://posthog.zelk.invalid";

// The live analytics handle of AppState: events go to the posthog_queue table.
// When telemetry cannot start, AppState holds the DiscardingTelemetry stub.
class TelemetryHandle final : public TelemetrySink {
 public:
  TelemetryHandle(std::shared_ptr<db::DbPool> pool, TelemetryConfig config)
      : pool_(std::move(pool)), config_(std::move(config)) {}

  // Redacts the properties and queues the event; see telemetry_enqueue.
  void enqueue(std::string_view event, const nlohmann::json& properties) override;
  bool is_live() const override { return true; }

  db::DbPool& pool() const { return *pool_; }
  const TelemetryConfig& config() const { return config_; }
  // Serialises flushes so that one batch is never sent twice.
  std::mutex& flush_mutex() { return flush_mu_; }

 private:
  std::shared_ptr<db::DbPool> pool_;
  TelemetryConfig config_;
  std::mutex flush_mu_;
};

// The live handle when the queue table is usable and the anonymous distinct id
// (setting telemetry_distinct_id) is in place; otherwise logs why and returns
// the discarding stub. Never null.
std::shared_ptr<TelemetrySink> start_telemetry(const std::shared_ptr<db::DbPool>& pool,
                                               TelemetryConfig config = TelemetryConfig::from_env());

}  // namespace zelk::desktop
