#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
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
// The longest squad name taken from the service, in characters.
inline constexpr size_t kPulledSquadNameMaxChars = 200;

enum class RowOutcome {
  Inserted,
  Updated,
  Stale,        // the local version wins
  Tie,          // same version; nothing written
  Unsupported,  // a table outside kSyncedTables; skipped
  LocalDirty,   // the local row has a change not yet pushed; kept, counted as a conflict
};

// Why a pulled row was not applied. A refused row is refused for good (bad peer
// data, a project not registered here); a transient failure (database busy, I/O)
// says nothing about the row, which is asked for again.
struct RowFailure {
  CommandError error;
  bool transient = false;

  std::string display() const { return error.display(); }
};

struct PullOutcome {
  enum class Kind { Completed, Failed, AuthLost };
  Kind kind = Kind::Completed;
  uint64_t applied = 0;
  uint64_t conflicts = 0;  // stale or locally dirty rows
  uint64_t refused = 0;    // rows refused for good; skipped, the cursor moves past them
  uint64_t stale = 0;      // of the conflicts: rows older than the version applied here
  bool held = false;       // Completed, but the cursor stayed (a transient failure): the page comes again
  bool retryable = false;  // Failed in a way worth waiting for
  bool throttled = false;  // Failed with 429 or 503: nothing more goes to the service this pass
  bool stopped = false;    // Failed: the engine is stopping; the page was rolled back
  std::optional<std::chrono::seconds> retry_after;
};

// One page of the project's remote rows: read the cursor, pull, then apply every
// row and store the new cursor in one transaction, so that a page lands whole or
// not at all. A refused row is skipped (WARN) and counted, and the cursor moves
// past it; a transient failure rolls the page back and keeps the old cursor. A
// stop request (client.cancel) between rows rolls the page back. Texts the
// service sent are checked against the session token: a row holding it is
// refused, and the cursor is stored without it.
PullOutcome pull_cycle(db::DbPool& pool, const SyncClient& client, std::string_view token,
                       std::string_view project_id, std::string_view device_id);

// Whether the pulled version wins over the last one this device applied from
// the service or delivered to it (a row that has none counts as clock 0, device
// ""), and writes it when it does, with the local row's dirty check in the same
// statement: a row with a change not yet pushed is never overwritten. A squad row
// is checked first: its id must be a ULID, its status a squad status, its name
// (when a text) not blank and at most kPulledSquadNameMaxChars long, its source
// branch (when a text) a safe branch name, its project (when the payload names
// one) the project of the pull, and none of its texts may hold `token`.
std::expected<RowOutcome, RowFailure> apply_pulled_row(db::Connection& conn, const SyncRow& row,
                                                       std::string_view project_id, std::string_view token = {});
// The same on a connection of its own.
std::expected<RowOutcome, RowFailure> apply_pulled_row(db::DbPool& pool, const SyncRow& row,
                                                       std::string_view project_id, std::string_view token = {});

}  // namespace zelk::desktop::cloud_sync
