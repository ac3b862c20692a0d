#include "cloud_sync/outbox.hpp"

#include <algorithm>

#include "platform/redact.hpp"
#include "cloud_sync/backoff.hpp"
#include "cloud_sync/delivery.hpp"
#include "cloud_sync/log_target.hpp"
#include "zelk/core/log.hpp"
#include "zelk/core/time.hpp"

namespace zelk::desktop::cloud_sync {
namespace {

constexpr std::string_view kMarkSent =
    "UPDATE sync_outbox SET status = 'sent', last_attempt_at_ms = ?2, attempts = attempts + 1, "
    "error_message = NULL WHERE id = ?1";

// Drops the affected-row count, so a statement that matched no row, such as marking an unknown id,
// still counts as success.
std::expected<void, db::SqlError> done(std::expected<int64_t, db::SqlError> r) {
  if (!r) return std::unexpected(r.error());
  return {};
}

// Columns are read by position and must keep the order of the SELECT in pending(). The last
// attempt and the error message may be null, as they are for a fresh entry.
std::expected<OutboxEntry, db::SqlError> entry_from(const db::Row& row) {
  OutboxEntry e;
  auto id = row.text(0);
  auto key = row.text(1);
  auto project = row.text(2);
  auto payload = row.text(3);
  auto status = row.text(4);
  auto enqueued = row.int64(5);
  auto attempt = row.opt_int64(6);
  auto attempts = row.int64(7);
  auto message = row.opt_text(8);
  for (const auto* failed : {&id, &key, &project, &payload, &status}) {
    if (!*failed) return std::unexpected(failed->error());
  }
  if (!enqueued) return std::unexpected(enqueued.error());
  if (!attempt) return std::unexpected(attempt.error());
  if (!attempts) return std::unexpected(attempts.error());
  if (!message) return std::unexpected(message.error());
  e.id = std::move(*id);
  e.idempotency_key = std::move(*key);
  e.project_id = std::move(*project);
  e.payload_json = std::move(*payload);
  e.status = std::move(*status);
  e.enqueued_at_ms = *enqueued;
  e.last_attempt_at_ms = *attempt;
  e.attempts = *attempts;
  e.error_message = std::move(*message);
  return e;
}

}  // namespace

std::expected<void, db::SqlError> enqueue(db::DbPool& pool, std::string_view id, std::string_view idempotency_key,
                                          std::string_view project_id, std::string_view payload_json,
                                          int64_t enqueued_at_ms, const std::atomic<bool>* give_up) {
  return done(pool.execute(
      give_up, "INSERT INTO sync_outbox (id, idempotency_key, project_id, payload_json, status, enqueued_at_ms, attempts) "
      "VALUES (?1, ?2, ?3, ?4, 'pending', ?5, 0) ON CONFLICT (idempotency_key) DO NOTHING",
      {id, idempotency_key, project_id, payload_json, enqueued_at_ms}));
}

// The rowid breaks ties between entries queued in the same millisecond, which keeps insertion
// order for the drain.
std::expected<std::vector<OutboxEntry>, db::SqlError> pending(db::DbPool& pool, size_t limit) {
  auto rows = pool.query(
      "SELECT id, idempotency_key, project_id, payload_json, status, enqueued_at_ms, last_attempt_at_ms, attempts, "
      "error_message FROM sync_outbox WHERE status = 'pending' ORDER BY enqueued_at_ms ASC, rowid ASC LIMIT ?1",
      {static_cast<int64_t>(limit)});
  if (!rows) return std::unexpected(rows.error());
  std::vector<OutboxEntry> out;
  out.reserve(rows->size());
  for (const auto& row : *rows) {
    auto e = entry_from(row);
    if (!e) return std::unexpected(e.error());
    out.push_back(std::move(*e));
  }
  return out;
}

std::expected<void, db::SqlError> mark_sent(db::Connection& conn, std::string_view id, int64_t at_ms) {
  return done(conn.execute(kMarkSent, {id, at_ms}));
}

std::expected<void, db::SqlError> mark_sent(db::DbPool& pool, std::string_view id, int64_t at_ms) {
  return done(pool.execute(kMarkSent, {id, at_ms}));
}

std::expected<void, db::SqlError> record_retry(db::DbPool& pool, std::string_view id, int64_t at_ms,
                                               std::string_view message, const std::atomic<bool>* give_up) {
  return done(pool.execute(
      give_up, "UPDATE sync_outbox SET last_attempt_at_ms = ?2, attempts = attempts + 1, error_message = ?3 WHERE id = ?1",
      {id, at_ms, message}));
}

std::expected<void, db::SqlError> mark_failed(db::DbPool& pool, std::string_view id, int64_t at_ms,
                                              std::string_view message, const std::atomic<bool>* give_up) {
  return done(pool.execute(
      give_up, "UPDATE sync_outbox SET status = 'failed', last_attempt_at_ms = ?2, attempts = attempts + 1, "
      "error_message = ?3 WHERE id = ?1",
      {id, at_ms, message}));
}

std::expected<void, db::SqlError> discard_refused(db::DbPool& pool, std::string_view id,
                                                  const std::atomic<bool>* give_up) {
  return done(pool.execute(give_up, "DELETE FROM sync_outbox WHERE id = ?1 AND status = 'pending'", {id}));
}

std::expected<int64_t, db::SqlError> pending_count(db::DbPool& pool) {
  auto row = pool.query_one("SELECT COUNT(*) FROM sync_outbox WHERE status = 'pending'");
  if (!row) return std::unexpected(row.error());
  return row->int64(0);
}

// Reads every pending entry, not just one drain batch, so squads waiting further back are found
// too. A payload that does not read adds nothing here.
std::expected<std::set<std::string>, db::SqlError> queued_squads(db::DbPool& pool) {
  auto rows = pool.query("SELECT payload_json FROM sync_outbox WHERE status = 'pending'");
  if (!rows) return std::unexpected(rows.error());
  std::set<std::string> out;
  for (const auto& row : *rows) {
    auto text = row.text(0);
    if (!text) continue;
    auto request = read_push_request(*text);
    if (!request) continue;
    for (const auto& r : request->rows) {
      if (r.table == "squad") out.insert(r.id);
    }
  }
  return out;
}

std::expected<void, db::SqlError> prune_sent(db::DbPool& pool, int64_t now_ms, int64_t days,
                                             const std::atomic<bool>* give_up) {
  return done(pool.execute(give_up, "DELETE FROM sync_outbox WHERE status = 'sent' AND last_attempt_at_ms < ?1",
                           {now_ms - days * kDayMs}));
}

namespace {

void note_retry(DrainOutcome& out, const SyncClientError& err) {
  out.retryable = true;
  keep_longest_wait(out.retry_after, err.retry_after);
}

bool carries_any(const SyncPushRequest& request, const std::set<std::string>& squads) {
  return std::ranges::any_of(request.rows, [&](const SyncPushRow& r) { return r.table == "squad" && squads.contains(r.id); });
}

void hold(std::set<std::string>& held, const SyncPushRequest& request) {
  for (const auto& r : request.rows) {
    if (r.table == "squad") held.insert(r.id);
  }
}

}  // namespace

DrainOutcome drain_outbox(db::DbPool& pool, const SyncClient& client, std::string_view token) {
  DrainOutcome out;
  const std::atomic<bool>* give_up = client.stop_flag();
  auto entries = pending(pool, kDrainBatch);
  if (!entries) {
    core::log::warn(kLogTarget, "outbox pending() failed", {{"error", entries.error().message}});
    out.failed = 1;
    return out;
  }
  // Squads whose older entry did not get through in this drain: a newer entry
  // carrying one of them waits, so that it never lands before the older one.
  std::set<std::string> held;
  for (const auto& e : *entries) {
    if (client.cancelled()) {
      out.stopped = true;
      ++out.failed;
      break;
    }
    auto request = read_push_request(e.payload_json);
    if (!request) {
      (void)mark_failed(pool, e.id, core::now_ms(), platform::redact(request.error()), give_up);
      ++out.failed;
      continue;
    }
    if (carries_any(*request, held)) {
      hold(held, *request);
      ++out.failed;
      continue;
    }
    auto stale = superseded_rows(pool, request->rows);
    if (!stale) {
      hold(held, *request);
      ++out.failed;
      continue;
    }
    if (std::ranges::find(*stale, true) != stale->end()) {
      std::vector<SyncPushRow> current;
      for (size_t i = 0; i < request->rows.size(); ++i) {
        if (!(*stale)[i]) current.push_back(std::move(request->rows[i]));
      }
      request->rows = std::move(current);
      if (request->rows.empty()) {
        if (!mark_failed(pool, e.id, core::now_ms(), "superseded: every row was delivered since in a newer state",
                         give_up)) {
          ++out.failed;
        }
        continue;
      }
    }
    auto res = client.push(token, e.idempotency_key, *request);
    if (res) {
      if (settle_delivered(pool, e.id, request->rows, core::now_ms(), give_up)) {
        ++out.sent;
      } else {
        ++out.failed;  // still pending: the next drain sends it again under its key
      }
      continue;
    }
    const SyncClientError& err = res.error();
    if (err.kind == SyncClientErrorKind::Unauthorized) return {DrainOutcome::Kind::AuthLost};
    ++out.failed;
    if (client.cancelled()) {
      // Cut short by the stop: nothing is known of it, and nothing is written
      // that could wait for a lock.
      out.stopped = true;
      break;
    }
    hold(held, *request);
    const std::string message = platform::redact(err.display());
    // An answer that does not read may follow a delivery: only the same key may go again.
    if (err.worth_retrying()) {
      note_retry(out, err);
      (void)record_retry(pool, e.id, core::now_ms(), message, give_up);
      if (err.throttled) {
        // The service asked for less: the rest waits with this one.
        out.throttled = true;
        break;
      }
    } else {
      (void)mark_failed(pool, e.id, core::now_ms(), message, give_up);
    }
  }
  return out;
}

}  // namespace zelk::desktop::cloud_sync
