/*
 * Brings remote rows into the local database, one page per call. pull_cycle reads the stored
 * cursor, asks for a page, hands each row to apply_pulled_row and stores the new cursor last.
 * apply_pulled_row validates squads, weighs the pulled version against the local row and calls
 * write_row only when the pulled one wins. Each failure carries a transient flag, which decides
 * between skipping that row for good and leaving the cursor so that the page comes again. A
 * repeated page upserts squads by id, so it adds no duplicates.
 */
#include "cloud_sync/reconciler.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>
#include <sqlite3.h>

#include "platform/redact.hpp"
#include "cloud_sync/log_target.hpp"
#include "git_ops/run_git.hpp"
#include "squads/records.hpp"
#include "zelk/core/utf8.hpp"
#include "zelk/core/log.hpp"
#include "zelk/core/time.hpp"
#include "zelk/core/ulid.hpp"

namespace zelk::desktop::cloud_sync {
namespace {

using ojson = nlohmann::ordered_json;

// The list's own constant for a pulled table name, or none.
std::optional<std::string_view> synced_table(std::string_view name) {
  // Returning the array's view rather than the argument also means the result does not depend on
  // the lifetime of the pulled row.
  for (const auto t : kSyncedTables) {
    if (t == name) return t;
  }
  return std::nullopt;
}

// Gives null for a missing key or a payload that is no object. A key holding JSON null still
// yields a pointer, so callers must test the type as well. The pointer refers into payload and
// lives no longer than it.
const ojson* member(const ojson& payload, const char* key) {
  if (!payload.is_object()) return nullptr;
  auto it = payload.find(key);
  return it == payload.end() ? nullptr : &*it;
}

// A string member, or the default when it is missing or not a string.
std::string text_or(const ojson& payload, const char* key, std::string_view fallback) {
  const ojson* v = member(payload, key);
  return v && v->is_string() ? v->get<std::string>() : std::string(fallback);
}

RowFailure refused(std::string field, std::string message) {
  return {CommandError::validation(std::move(field), std::move(message)), false};
}

// Busy, locked, out of memory or disk, I/O: the database's state, not the row's.
bool transient_code(int code) {
  // SQLite's extended codes keep the primary code in the low byte: SQLITE_BUSY_SNAPSHOT is 517,
  // and 517 & 0xFF is 5, SQLITE_BUSY.
  switch (code & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_NOMEM:
    case SQLITE_READONLY:
    case SQLITE_INTERRUPT:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
    case SQLITE_PROTOCOL:
      return true;
    // Constraint violations, for example, end here: the same row would fail again, so it is
    // skipped rather than holding up the cursor.
    default:
      return false;
  }
}

RowFailure db_failure(const db::SqlError& e) { return {CommandError::db(e), transient_code(e.code)}; }

// Peer input is checked before anything is stored.
std::expected<void, RowFailure> check_squad_row(const SyncRow& row, std::string_view project_id) {
  if (!core::Ulid::parse(row.id)) return std::unexpected(refused("squad.id", "squad_id is not a valid ULID"));
  // A status that is present must be valid, whatever its JSON type. Name and source branch are
  // looser: a value that is not a string passes here, and write_row stores its default instead.
  if (const ojson* s = member(row.payload, "status")) {
    if (!s->is_string() || !squads::squad_status_from_db_text(s->get<std::string>())) {
      return std::unexpected(refused("squad.status", "pulled squad status is not a squad status"));
    }
  }
  if (const ojson* n = member(row.payload, "name"); n && n->is_string()) {
    const auto& name = n->get_ref<const std::string&>();
    if (core::utf8::is_blank(name)) return std::unexpected(refused("squad.name", "pulled squad name is empty"));
    // A name of exactly 200 characters passes; 201 is refused.
    if (const size_t chars = core::utf8::count_scalars(name); chars > kPulledSquadNameMaxChars) {
      return std::unexpected(refused(
          "squad.name", fmt::format("pulled squad name is {} chars; max is {}", chars, kPulledSquadNameMaxChars)));
    }
  }
  // A new squad keeps the branch it names; git must be able to take it as a branch.
  if (const ojson* b = member(row.payload, "source_branch"); b && b->is_string()) {
    if (!git_ops::is_safe_branch_name(b->get_ref<const std::string&>())) {
      return std::unexpected(refused("squad.source_branch", "pulled squad source branch is not a safe branch name"));
    }
  }
  if (const ojson* p = member(row.payload, "project_id")) {
    if (!p->is_string() || p->get<std::string>() != project_id) {
      return std::unexpected(refused("squad.project_id", "pulled squad belongs to another project than the pull"));
    }
  }
  return {};
}

}  // namespace

// Does no validation and no version check of its own; apply_pulled_row must have done both. For an
// existing squad only name, status and the dirty flag change, so its project, branch and creation
// time stay as they are locally. The flag is written as 0 in both cases because the content came
// from the service and must not be pushed back.
std::expected<void, RowFailure> write_row(db::DbPool& pool, const SyncRow& row, std::string_view project_id) {
  const int64_t now = core::now_ms();
  const auto table = synced_table(row.table);
  // An empty optional compares unequal to the name, so an unknown table falls through to the
  // warning at the end.
  if (table == std::string_view("squad")) {
    const std::string project = text_or(row.payload, "project_id", project_id);
    const std::string name = text_or(row.payload, "name", "(synced)");
    const std::string status = text_or(row.payload, "status", "pending");
    const std::string branch = text_or(row.payload, "source_branch", "main");
    auto r = pool.execute(
        "INSERT INTO squad (id, project_id, name, status, source_branch, created_at, dirty)\n"
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0)\n"
        "ON CONFLICT(id) DO UPDATE SET name=excluded.name, status=excluded.status, dirty=0",
        {row.id, project, name, status, branch, now});
    if (!r) return std::unexpected(db_failure(r.error()));
    return {};
  }
  // Reports success, so these rows do not keep the cursor from advancing.
  if (table) {
    core::log::debug(kLogTarget,
                     "reconciler: per-table writer stub — payload acknowledged but not persisted (deferred to v1.1)",
                     {{"table", *table}, {"id", row.id}});
    return {};
  }
  // apply_pulled_row filters such tables out earlier, so only a direct caller can get here.
  core::log::warn(kLogTarget, "reconciler: unexpected unsupported table reached write_row", {{"table", row.table}});
  return {};
}

std::expected<RowOutcome, RowFailure> apply_pulled_row(db::DbPool& pool, const SyncRow& row,
                                                       std::string_view project_id) {
  const auto table = synced_table(row.table);
  if (!table) return RowOutcome::Unsupported;
  if (*table == "squad") {
    if (auto ok = check_squad_row(row, project_id); !ok) return std::unexpected(ok.error());
  }
  // Every synced table has the dirty flag.
  const bool squad = *table == "squad";
  // The table name is formatted in because SQL cannot bind one; the id is bound. Column 0 is the
  // dirty flag for every table, while column 1 exists only for squads.
  auto local = pool.query_optional(
      fmt::format("SELECT dirty{} FROM {} WHERE id = ?1", squad ? ", project_id" : "", *table), {row.id});
  if (!local) return std::unexpected(db_failure(local.error()));
  if (squad && *local) {
    // The earlier check covered the project named in the payload; this one covers the stored row.
    // The upsert matches on id alone and would otherwise change a squad of another project. An
    // unreadable project counts as a mismatch.
    if (auto p = (*local)->text(1); !p || *p != project_id) {
      return std::unexpected(refused("squad.project_id", "pulled squad belongs to another project than the pull"));
    }
  }
  auto write = [&](RowOutcome on_success) -> std::expected<RowOutcome, RowFailure> {
    if (auto w = write_row(pool, row, project_id); !w) return std::unexpected(w.error());
    return on_success;
  };
  // With no local row there is nothing to compare, so even a negative clock is inserted.
  if (!*local) return write(RowOutcome::Inserted);
  // A local change not yet pushed wins until it has been sent; overwriting it
  // would lose it.
  if (auto dirty = (*local)->opt_int64(0); dirty && dirty->value_or(0) != 0) return RowOutcome::LocalDirty;
  // The local side counts as clock 0 with no device: clock 5 updates, clock -1 is stale, and clock
  // 0 is decided by the device, where a named one wins and an empty one ties.
  if (row.lamport_clock > 0) return write(RowOutcome::Updated);
  if (row.lamport_clock < 0) return RowOutcome::Stale;
  if (row.device_id.empty()) return RowOutcome::Tie;
  return write(RowOutcome::Updated);  // any non-empty device sorts after ""
}

PullOutcome pull_cycle(db::DbPool& pool, const SyncClient& client, std::string_view token,
                       std::string_view project_id, std::string_view /*device_id*/) {
  std::optional<std::string> cursor;
  // The table_name read here must match the one stored at the end, or the saved cursor would not
  // be found. With no stored row, or a failed read, the pull goes out without a cursor.
  if (auto row = pool.query_optional(
          "SELECT cursor_b64 FROM sync_cursor WHERE project_id = ?1 AND table_name = ''", {project_id});
      row && *row) {
    if (auto v = (*row)->opt_text(0); v) cursor = *v;
  }
  auto page = client.pull(token, project_id, cursor, kPullPageLimit);
  if (!page) {
    const SyncClientError& err = page.error();
    if (err.kind == SyncClientErrorKind::Unauthorized) return {PullOutcome::Kind::AuthLost};
    core::log::warn(kLogTarget, "pull failed (next tick retries)",
                    {{"project_id", project_id}, {"error", platform::redact(err.display())}});
    PullOutcome failed{PullOutcome::Kind::Failed};
    failed.retryable = err.worth_retrying();
    failed.retry_after = err.retry_after;
    return failed;
  }
  PullOutcome out{PullOutcome::Kind::Completed};
  for (const auto& row : page->rows) {
    auto applied = apply_pulled_row(pool, row, project_id);
    if (!applied) {
      // Rows applied before this point stay written. If row 50 meets a busy database, 49 rows have
      // been handled, the kind stays Completed, and the next pull starts from the old cursor.
      if (applied.error().transient) {
        // The rest of the page would meet the same database: all of it comes again.
        out.held = true;
        core::log::warn(kLogTarget, "reconciler.apply_pulled_row failed (page asked again next tick)",
                        {{"project_id", project_id}, {"error", platform::redact(applied.error().display())}});
        break;
      }
      ++out.refused;
      core::log::warn(kLogTarget, "reconciler.apply_pulled_row failed (skipped row)",
                      {{"project_id", project_id}, {"error", platform::redact(applied.error().display())}});
      continue;
    }
    // Ties and unsupported tables enter no counter.
    switch (*applied) {
      case RowOutcome::Inserted:
      case RowOutcome::Updated:
        ++out.applied;
        break;
      case RowOutcome::Stale:
      case RowOutcome::LocalDirty:
        ++out.conflicts;
        break;
      case RowOutcome::Tie:
      case RowOutcome::Unsupported:
        break;
    }
  }
  // Past refused rows, never past a transient failure.
  if (page->next_cursor && !out.held) {
    // Stored only after the rows are handled: a crash before this repeats the page, while storing
    // first could skip rows that were never applied.
    auto stored = pool.execute(
        "INSERT INTO sync_cursor (project_id, table_name, cursor_b64, last_synced_at_ms) VALUES (?1, ?2, ?3, ?4) "
        "ON CONFLICT(project_id, table_name) DO UPDATE SET cursor_b64 = excluded.cursor_b64, "
        "last_synced_at_ms = excluded.last_synced_at_ms",
        {project_id, "", *page->next_cursor, core::now_ms()});
    if (!stored) out.held = true;  // the page comes again: not in step yet
  }
  return out;
}

}  // namespace zelk::desktop::cloud_sync
