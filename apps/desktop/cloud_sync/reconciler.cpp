#include "cloud_sync/reconciler.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>
#include <sqlite3.h>

#include "platform/redact.hpp"
#include "cloud_sync/log_target.hpp"
#include "cloud_sync/secret_scrub.hpp"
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

// A remote version: the Lamport clock, then the device id as bytes to break ties.
struct Version {
  int64_t clock = 0;
  std::string_view device;
};

int compare(const Version& a, const Version& b) {
  if (a.clock != b.clock) return a.clock < b.clock ? -1 : 1;
  const int c = a.device.compare(b.device);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Writes a pulled squad unless the local row has a change not yet pushed; the
// check and the write are one statement. Returns whether it was written.
std::expected<bool, RowFailure> write_squad(db::Connection& conn, const SyncRow& row, std::string_view project_id) {
  const std::string project = text_or(row.payload, "project_id", project_id);
  const std::string name = text_or(row.payload, "name", "(synced)");
  const std::string status = text_or(row.payload, "status", "pending");
  const std::string branch = text_or(row.payload, "source_branch", "main");
  auto r = conn.execute(
      "INSERT INTO squad (id, project_id, name, status, source_branch, created_at, dirty, remote_lamport_clock, "
      "remote_device_id)\n"
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0, ?7, ?8)\n"
      "ON CONFLICT(id) DO UPDATE SET name=excluded.name, status=excluded.status, dirty=0, "
      "remote_lamport_clock=excluded.remote_lamport_clock, remote_device_id=excluded.remote_device_id "
      "WHERE squad.dirty = 0",
      {row.id, project, name, status, branch, core::now_ms(), row.lamport_clock, row.device_id});
  if (!r) return std::unexpected(db_failure(r.error()));
  return *r > 0;
}

// A text the service sent back with the session token in it never reaches the
// database (nor, from there, a push).
std::expected<void, RowFailure> check_no_token(const SyncRow& row, std::string_view token) {
  if (token.empty()) return {};
  auto holds = [&](std::string_view text) { return scrub_secret(text, token) != text; };
  if (holds(row.id)) return std::unexpected(refused("squad.id", "pulled squad id holds the session token"));
  if (holds(row.device_id)) return std::unexpected(refused("squad.device_id", "pulled device id holds the session token"));
  for (const char* key : {"project_id", "name", "status", "source_branch"}) {
    const ojson* v = member(row.payload, key);
    if (v && v->is_string() && holds(v->get_ref<const std::string&>())) {
      return std::unexpected(refused(fmt::format("squad.{}", key), fmt::format("pulled squad {} holds the session token", key)));
    }
  }
  return {};
}

// Peer input is checked before anything is stored.
std::expected<void, RowFailure> check_squad_row(const SyncRow& row, std::string_view project_id,
                                                std::string_view token) {
  if (auto clean = check_no_token(row, token); !clean) return clean;
  if (!core::Ulid::parse(row.id)) return std::unexpected(refused("squad.id", "squad_id is not a valid ULID"));
  if (const ojson* s = member(row.payload, "status")) {
    if (!s->is_string() || !squads::squad_status_from_db_text(s->get<std::string>())) {
      return std::unexpected(refused("squad.status", "pulled squad status is not a squad status"));
    }
  }
  if (const ojson* n = member(row.payload, "name"); n && n->is_string()) {
    const auto& name = n->get_ref<const std::string&>();
    if (core::utf8::is_blank(name)) return std::unexpected(refused("squad.name", "pulled squad name is empty"));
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

std::expected<RowOutcome, RowFailure> apply_pulled_row(db::Connection& conn, const SyncRow& row,
                                                       std::string_view project_id, std::string_view token) {
  const auto table = synced_table(row.table);
  if (!table) return RowOutcome::Unsupported;
  if (*table != "squad") {
    // Acknowledged, not stored: only their presence here is compared, as a row never synced.
    auto local = conn.query_optional(fmt::format("SELECT dirty FROM {} WHERE id = ?1", *table), {row.id});
    if (!local) return std::unexpected(db_failure(local.error()));
    auto acknowledge = [&](RowOutcome outcome) {
      core::log::debug(kLogTarget,
                       "reconciler: per-table writer stub — payload acknowledged but not persisted (deferred to v1.1)",
                       {{"table", *table}, {"id", row.id}});
      return outcome;
    };
    if (!*local) return acknowledge(RowOutcome::Inserted);
    if (auto dirty = (*local)->opt_int64(0); dirty && dirty->value_or(0) != 0) return RowOutcome::LocalDirty;
    const int c = compare({row.lamport_clock, row.device_id}, {});
    if (c > 0) return acknowledge(RowOutcome::Updated);
    return c < 0 ? RowOutcome::Stale : RowOutcome::Tie;
  }
  if (auto ok = check_squad_row(row, project_id, token); !ok) return std::unexpected(ok.error());
  auto local = conn.query_optional(
      "SELECT dirty, project_id, remote_lamport_clock, remote_device_id FROM squad WHERE id = ?1", {row.id});
  if (!local) return std::unexpected(db_failure(local.error()));
  // A new squad is inserted; one written meanwhile with a change of its own is kept.
  auto write = [&](RowOutcome on_success) -> std::expected<RowOutcome, RowFailure> {
    auto written = write_squad(conn, row, project_id);
    if (!written) return std::unexpected(written.error());
    return *written ? on_success : RowOutcome::LocalDirty;
  };
  if (!*local) return write(RowOutcome::Inserted);
  if (auto p = (*local)->text(1); !p || *p != project_id) {
    return std::unexpected(refused("squad.project_id", "pulled squad belongs to another project than the pull"));
  }
  // A local change not yet pushed wins until it has been sent; overwriting it
  // would lose it.
  if (auto dirty = (*local)->opt_int64(0); dirty && dirty->value_or(0) != 0) return RowOutcome::LocalDirty;
  auto clock = (*local)->opt_int64(2);
  auto device = (*local)->opt_text(3);
  if (!clock || !device) return std::unexpected(refused("squad.remote_version", "stored remote version does not read"));
  // Never synced: the local row counts as clock 0, device "".
  Version applied;
  if (clock->has_value()) applied = {**clock, device->has_value() ? std::string_view(**device) : std::string_view()};
  const int c = compare({row.lamport_clock, row.device_id}, applied);
  if (c > 0) return write(RowOutcome::Updated);
  if (c == 0) return RowOutcome::Tie;
  core::log::debug(kLogTarget, "reconciler: pulled row is older than the version applied here (skipped)",
                   {{"table", "squad"}, {"id", row.id}, {"lamport_clock", row.lamport_clock},
                    {"applied_lamport_clock", applied.clock}});
  return RowOutcome::Stale;
}

std::expected<RowOutcome, RowFailure> apply_pulled_row(db::DbPool& pool, const SyncRow& row,
                                                       std::string_view project_id, std::string_view token) {
  auto lease = pool.acquire();
  if (!lease) return std::unexpected(db_failure(lease.error()));
  return apply_pulled_row(**lease, row, project_id, token);
}

namespace {

void warn_row(std::string_view message, std::string_view project_id, const RowFailure& failure) {
  core::log::warn(kLogTarget, message,
                  {{"project_id", project_id}, {"error", platform::redact(failure.display())}});
}

// The page's rows and its cursor on the open transaction. Counts into `out`;
// false when the page must be rolled back (held or stopped set).
bool apply_page(db::Connection& conn, const SyncClient& client, const SyncPullResponse& page, std::string_view token,
                std::string_view project_id, PullOutcome& out) {
  for (const auto& row : page.rows) {
    if (client.cancelled()) {
      out.stopped = true;
      return false;
    }
    auto applied = apply_pulled_row(conn, row, project_id, token);
    if (!applied) {
      if (applied.error().transient) {
        // The rest of the page would meet the same database: all of it comes again.
        out.held = true;
        warn_row("reconciler.apply_pulled_row failed (page asked again next tick)", project_id, applied.error());
        return false;
      }
      ++out.refused;
      warn_row("reconciler.apply_pulled_row failed (skipped row)", project_id, applied.error());
      continue;
    }
    switch (*applied) {
      case RowOutcome::Inserted:
      case RowOutcome::Updated:
        ++out.applied;
        break;
      case RowOutcome::Stale:
        ++out.stale;
        ++out.conflicts;
        break;
      case RowOutcome::LocalDirty:
        ++out.conflicts;
        break;
      case RowOutcome::Tie:
      case RowOutcome::Unsupported:
        break;
    }
  }
  // Past refused rows, never past a transient failure.
  if (page.next_cursor) {
    auto stored = conn.execute(
        "INSERT INTO sync_cursor (project_id, table_name, cursor_b64, last_synced_at_ms) VALUES (?1, ?2, ?3, ?4) "
        "ON CONFLICT(project_id, table_name) DO UPDATE SET cursor_b64 = excluded.cursor_b64, "
        "last_synced_at_ms = excluded.last_synced_at_ms",
        {project_id, "", scrub_secret(*page.next_cursor, token), core::now_ms()});
    if (!stored) {
      out.held = true;  // the page comes again: not in step yet
      return false;
    }
  }
  return true;
}

}  // namespace

PullOutcome pull_cycle(db::DbPool& pool, const SyncClient& client, std::string_view token,
                       std::string_view project_id, std::string_view /*device_id*/) {
  std::optional<std::string> cursor;
  if (auto row = pool.query_optional(
          "SELECT cursor_b64 FROM sync_cursor WHERE project_id = ?1 AND table_name = ''", {project_id});
      row && *row) {
    if (auto v = (*row)->opt_text(0); v) cursor = *v;
  }
  auto page = client.pull(token, project_id, cursor, kPullPageLimit);
  if (!page) {
    const SyncClientError& err = page.error();
    if (err.kind == SyncClientErrorKind::Unauthorized) return {PullOutcome::Kind::AuthLost};
    PullOutcome failed{PullOutcome::Kind::Failed};
    if (client.cancelled()) {
      failed.stopped = true;
      return failed;
    }
    core::log::warn(kLogTarget, "pull failed (next tick retries)",
                    {{"project_id", project_id}, {"error", platform::redact(err.display())}});
    failed.retryable = err.worth_retrying();
    failed.throttled = err.throttled;
    failed.retry_after = err.retry_after;
    return failed;
  }
  PullOutcome out{PullOutcome::Kind::Completed};
  auto tx = pool.begin(client.stop_flag());
  if (!tx) {
    if (client.cancelled()) {
      PullOutcome stopped{PullOutcome::Kind::Failed};
      stopped.stopped = true;
      return stopped;
    }
    out.held = true;
    warn_row("reconciler.apply_pulled_row failed (page asked again next tick)", project_id,
             db_failure(tx.error()));
    return out;
  }
  bool whole = apply_page(tx->conn(), client, *page, token, project_id, out);
  if (whole) {
    if (auto committed = tx->commit(); !committed) {
      out.held = true;
      whole = false;
    }
  }
  if (whole) return out;
  // Rolled back (the transaction ends with it): nothing of the page stays.
  PullOutcome rolled{out.stopped ? PullOutcome::Kind::Failed : PullOutcome::Kind::Completed};
  rolled.held = out.held;
  rolled.stopped = out.stopped;
  return rolled;
}

}  // namespace zelk::desktop::cloud_sync
