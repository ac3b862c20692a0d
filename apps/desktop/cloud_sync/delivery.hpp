#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud_sync/wire.hpp"
#include "db/db_pool.hpp"

namespace zelk::desktop::cloud_sync {

// What a push row says of its squad: the name and status it carries.
struct PushedSquad {
  std::string id;
  std::string name;
  std::string status;
};
// None for a row of another table or a payload without both texts.
std::optional<PushedSquad> pushed_squad(const SyncPushRow& row);

// The service has taken the entry. In one transaction: every squad of `rows` that
// still holds the state that was pushed leaves the dirty state, and the entry is
// marked sent. A squad changed since keeps its flag and is pushed next, as a
// change of its own. A squad with no remote version yet takes the pushed one, so
// that the service sending this state back is not taken for news. On failure
// nothing has changed: the entry stays pending and goes again under its key.
// Waiting for the write lock ends once `give_up` is set.
std::expected<void, db::SqlError> settle_delivered(db::DbPool& pool, std::string_view entry_id,
                                                   const std::vector<SyncPushRow>& rows, int64_t at_ms,
                                                   const std::atomic<bool>* give_up = nullptr);

// For each row: whether its squad has been delivered since in a newer state (no
// longer dirty here, and holding another state than the row), so that sending the
// row now would put an older state last.
std::expected<std::vector<bool>, db::SqlError> superseded_rows(db::DbPool& pool,
                                                               const std::vector<SyncPushRow>& rows);

}  // namespace zelk::desktop::cloud_sync
