/*
 * Builds the sync engine, shares it through the app state's slot and stops it again.
 * start_cloud_sync fills the slot, and stop_cloud_sync and current_engine look there, so both meet
 * the running engine if there is one.
 */
#include "cloud_sync/setup.hpp"

#include <chrono>
#include <cstdlib>
#include <string_view>

#include "cloud_sync/cloud_api.hpp"
#include "cloud_sync/engine.hpp"
#include "cloud_sync/log_target.hpp"
#include "state/app_state.hpp"
#include "state/runtime.hpp"
#include "zelk/core/log.hpp"

namespace zelk::desktop::cloud_sync {

bool sandbox_mode() {
  const char* v = std::getenv("ZELK_SANDBOX_MODE");
  return v != nullptr && std::string_view(v) == "1";
}

namespace {

// Test builds let integration tests shorten a duration through the environment.
std::chrono::milliseconds test_seam_ms([[maybe_unused]] const char* name, std::chrono::milliseconds fallback) {
#ifdef ZELK_TEST_SEAMS
  if (const char* v = std::getenv(name); v && *v) {
    char* end = nullptr;
    const long ms = std::strtol(v, &end, 10);
    // Only a whole positive number counts: 250 gives 250 ms, while 250ms, 0 or -5 leave the
    // fallback in force.
    if (end && *end == '\0' && ms > 0) return std::chrono::milliseconds(ms);
  }
#endif
  return fallback;
}

// 60 s (ZELK_TEST_SYNC_PERIOD_MS in test builds).
std::chrono::milliseconds tick_period() { return test_seam_ms("ZELK_TEST_SYNC_PERIOD_MS", kSyncTickPeriod); }

// The client with its 15 s time-out (ZELK_TEST_SYNC_TIMEOUT_MS in test builds).
SyncClient sync_client() {
  return SyncClient(cloud_api_base(), test_seam_ms("ZELK_TEST_SYNC_TIMEOUT_MS", kSyncRequestTimeout));
}

}  // namespace

std::shared_ptr<SyncEngine> start_cloud_sync(AppState& state) {
  if (sandbox_mode()) return nullptr;
  auto engine = std::make_shared<SyncEngine>(state.db, sync_client());
  // The slot is filled before the loop starts, so stop_cloud_sync can reach the engine as soon as
  // it runs.
  state.sync_engine.set(engine);
  engine->start(state.runtime->background(), state.events, tick_period());
  core::log::info(kLogTarget, "sync engine 60s tick task spawned");
  return engine;
}

void stop_cloud_sync(AppState& state) {
  if (auto engine = state.sync_engine.get()) engine->stop();
}

std::shared_ptr<SyncEngine> current_engine(AppState& state) {
  if (auto engine = state.sync_engine.get()) return engine;
  // Sandbox mode can lead here, as start_cloud_sync then leaves the slot alone. The new engine is
  // handed out without a call to start.
  return std::make_shared<SyncEngine>(state.db, sync_client());
}

}  // namespace zelk::desktop::cloud_sync
