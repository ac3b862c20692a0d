#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zelk::desktop::cloud_sync {

enum class SyncState { Synced, Syncing, Offline, Conflict };

// "synced", "syncing", "offline", "conflict".
std::string_view sync_state_text(SyncState s);

// What the page's sync badge shows.
struct SyncStatus {
  SyncState state = SyncState::Offline;
  std::optional<int64_t> last_sync_ms;  // none until the first completed pass
  uint32_t conflict_count = 0;          // running total since start, saturating
  int64_t outbox_size = 0;              // pending outbox entries at the last record
  // While the service has asked for a wait (429, 503): when the next try is, in
  // milliseconds since the epoch.
  std::optional<int64_t> next_try_ms;

  // {"state","last_sync_ms","conflict_count","outbox_size"} in that order, then
  // "next_try_ms" only while there is one.
  nlohmann::ordered_json to_json() const;
  bool operator==(const SyncStatus&) const = default;
};

// a + the low 32 bits of b, saturating at 4,294,967,295.
uint32_t saturating_add_conflicts(uint32_t a, uint64_t b);

inline constexpr std::string_view kStatusChangedEvent = "cloud_sync_status_changed";
inline constexpr std::string_view kAuthLostEvent = "cloud-auth-lost";

}  // namespace zelk::desktop::cloud_sync
