/*
 * Renders the sync status as JSON and adds up its conflict total, keeping no state of its own.
 */
#include "cloud_sync/status.hpp"

#include <limits>

namespace zelk::desktop::cloud_sync {

std::string_view sync_state_text(SyncState s) {
  switch (s) {
    case SyncState::Synced:
      return "synced";
    case SyncState::Syncing:
      return "syncing";
    case SyncState::Offline:
      return "offline";
    case SyncState::Conflict:
      return "conflict";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast.
  return "offline";
}

nlohmann::ordered_json SyncStatus::to_json() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["state"] = sync_state_text(state);
  j["last_sync_ms"] = last_sync_ms ? nlohmann::ordered_json(*last_sync_ms) : nlohmann::ordered_json(nullptr);
  j["conflict_count"] = conflict_count;
  j["outbox_size"] = outbox_size;
  if (next_try_ms) j["next_try_ms"] = *next_try_ms;
  return j;
}

uint32_t saturating_add_conflicts(uint32_t a, uint64_t b) {
  // Both terms fit in 32 bits, so the 64-bit sum cannot wrap: 4294967295 + 1 gives 4294967296,
  // which is then cut to 4294967295.
  const uint64_t sum = static_cast<uint64_t>(a) + (b & 0xFFFF'FFFFull);
  return sum > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                    : static_cast<uint32_t>(sum);
}

}  // namespace zelk::desktop::cloud_sync
