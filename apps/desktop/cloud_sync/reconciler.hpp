#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "cloud_sync/client.hpp"
#include "cloud_sync/wire.hpp"
#include "db/db_pool.hpp"
#include "ipc/command_error.hpp"

namespace zelk::desktop::cloud_sync {

// The only table names a pulled row may name, and the only texts ever spliced
// into a statement (always these constants, never the pulled text).
inline constexpr std::array<std::string_view, 7> kSyncedTables = {
    "squad", "task", "run", "journal_entry", "decision", "cost_record", "task_template"};
inline constexpr uint32_t kPullPageLimit = 200;

enum class RowOutcome {
  Inserted,
  Updated,
  Stale,        // the local version wins
  Tie,          // same version; nothing written
  Unsupported,  // a table outside kSyncedTables; skipped
  LocalDirty,   // the local row has a change not yet pushed; kept, counted as a conflict
};

struct PullOutcome {
  enum class Kind { Completed, Failed, AuthLost };
  Kind kind = Kind::Completed;
  uint64_t applied = 0;
  uint64_t conflicts = 0;      // stale or locally dirty rows
  uint64_t failed_rows = 0;    // refused rows; the cursor then stays, so the page comes again
};

// One page of the project's remote rows: read the cursor, pull, apply each row,
// and store the new cursor only when no row failed.
PullOutcome pull_cycle(db::DbPool& pool, const SyncClient& client, std::string_view token,
                       std::string_view project_id, std::string_view device_id);

// Whether the pulled version wins over the local one (a local row counts as
// clock 0, device ""), and writes it when it does. A squad row is checked first:
// its id must be a ULID, its status a squad status, and its project (when the
// payload names one) the project of the pull.
std::expected<RowOutcome, CommandError> apply_pulled_row(db::DbPool& pool, const SyncRow& row,
                                                         std::string_view project_id);

// Squads are upserted (name and status; a new one takes the pull's project);
// the other synced tables are acknowledged without being stored.
std::expected<void, CommandError> write_row(db::DbPool& pool, const SyncRow& row, std::string_view project_id);

}  // namespace zelk::desktop::cloud_sync
