#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "cloud_sync/client.hpp"
#include "db/db_pool.hpp"

namespace zelk::desktop::cloud_sync {

inline constexpr size_t kPushMaxRows = 1000;

struct PushOutcome {
  enum class Kind { Done, AuthLost };
  Kind kind = Kind::Done;
  uint64_t conflicts = 0;  // reported by the service for a delivered batch
  bool degraded = false;   // something was not delivered, or its marks not written
  bool retryable = false;  // a send failed in a way worth waiting for
  std::optional<std::chrono::seconds> retry_after;
  bool throttled = false;  // 429 or 503: nothing more goes to the service this pass
};

// Pushes the project's dirty squads (up to 1000) that no pending outbox entry
// carries, under a fresh key that is written to the outbox with the batch before
// the first send. Taken: the squads still in the pushed state leave the dirty
// state and the entry is marked sent, together. Retryable, or a 2xx answer that
// does not read: the entry stays pending and the drain resends it with that key.
// Unauthorized: the entry waits untouched (AuthLost). Refused otherwise: the
// entry goes (nothing was taken under its key) and the squads stay dirty. A send
// cut short by a stop request records nothing more.
PushOutcome push_dirty_squads(db::DbPool& pool, const SyncClient& client, std::string_view token,
                              std::string_view project_id, std::string_view device_id,
                              const std::set<std::string>& queued);

}  // namespace zelk::desktop::cloud_sync
