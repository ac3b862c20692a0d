#include "cloud_sync/outbox.hpp"

#include "platform/redact.hpp"
#include "cloud_sync/log_target.hpp"
#include "zelk/core/log.hpp"
#include "zelk/core/time.hpp"

namespace zelk::desktop::cloud_sync {
namespace {

std::expected<void, db::SqlError> done(std::expected<int64_t, db::SqlError> r) {
  if (!r) return std::unexpected(r.error());
  return {};
}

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
                                          int64_t enqueued_at_ms) {
  return done(pool.execute(
      "INSERT INTO sync_outbox (id, idempotency_key, project_id, payload_json, status, enqueued_at_ms, attempts) "
      "VALUES (?1, ?2, ?3, ?4, 'pending', ?5, 0) ON CONFLICT (idempotency_key) DO NOTHING",
      {id, idempotency_key, project_id, payload_json, enqueued_at_ms}));
}

std::expected<std::vector<OutboxEntry>, db::SqlError> pending(db::DbPool& pool, size_t limit) {
  auto rows = pool.query(
      "SELECT id, idempotency_key, project_id, payload_json, status, enqueued_at_ms, last_attempt_at_ms, attempts, "
      "error_message FROM sync_outbox WHERE status = 'pending' ORDER BY enqueued_at_ms ASC LIMIT ?1",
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

std::expected<void, db::SqlError> mark_sent(db::DbPool& pool, std::string_view id, int64_t at_ms) {
  return done(pool.execute(
      "UPDATE sync_outbox SET status = 'sent', last_attempt_at_ms = ?2, attempts = attempts + 1, "
      "error_message = NULL WHERE id = ?1",
      {id, at_ms}));
}

std::expected<void, db::SqlError> record_retry(db::DbPool& pool, std::string_view id, int64_t at_ms,
                                               std::string_view message) {
  return done(pool.execute(
      "UPDATE sync_outbox SET last_attempt_at_ms = ?2, attempts = attempts + 1, error_message = ?3 WHERE id = ?1",
      {id, at_ms, message}));
}

std::expected<void, db::SqlError> mark_failed(db::DbPool& pool, std::string_view id, int64_t at_ms,
                                              std::string_view message) {
  return done(pool.execute(
      "UPDATE sync_outbox SET status = 'failed', last_attempt_at_ms = ?2, attempts = attempts + 1, "
      "error_message = ?3 WHERE id = ?1",
      {id, at_ms, message}));
}

std::expected<int64_t, db::SqlError> pending_count(db::DbPool& pool) {
  auto row = pool.query_one("SELECT COUNT(*) FROM sync_outbox WHERE status = 'pending'");
  if (!row) return std::unexpected(row.error());
  return row->int64(0);
}

std::expected<void, db::SqlError> prune_sent(db::DbPool& pool, int64_t now_ms, int64_t days) {
  return done(pool.execute("DELETE FROM sync_outbox WHERE status = 'sent' AND last_attempt_at_ms < ?1",
                           {now_ms - days * kDayMs}));
}

DrainOutcome drain_outbox(db::DbPool& pool, const SyncClient& client, std::string_view token) {
  auto entries = pending(pool, kDrainBatch);
  if (!entries) {
    core::log::warn(kLogTarget, "outbox pending() failed", {{"error", entries.error().message}});
    return {DrainOutcome::Kind::Drained, 0, 1};
  }
  size_t sent = 0;
  size_t failed = 0;
  for (const auto& e : *entries) {
    auto request = read_push_request(e.payload_json);
    if (!request) {
      (void)mark_failed(pool, e.id, core::now_ms(), platform::redact(request.error()));
      ++failed;
      continue;
    }
    auto res = client.push(token, e.idempotency_key, *request);
    if (res) {
      (void)mark_sent(pool, e.id, core::now_ms());
      ++sent;
      continue;
    }
    const SyncClientError& err = res.error();
    if (err.kind == SyncClientErrorKind::Unauthorized) return {DrainOutcome::Kind::AuthLost, 0};
    ++failed;
    if (err.kind == SyncClientErrorKind::Retryable) {
      (void)record_retry(pool, e.id, core::now_ms(), platform::redact(err.display()));
    } else {
      (void)mark_failed(pool, e.id, core::now_ms(), platform::redact(err.display()));
    }
  }
  return {DrainOutcome::Kind::Drained, sent, failed};
}

}  // namespace zelk::desktop::cloud_sync
