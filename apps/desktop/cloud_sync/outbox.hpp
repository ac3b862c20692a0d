#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cloud_sync/client.hpp"
#include "db/db_pool.hpp"

namespace zelk::desktop::cloud_sync {

// Every push is written here with its Idempotency-Key before its first send, and
// waits in the sync_outbox table (not in memory) until the service has taken it:
// every resend, in a later pass or after a restart, carries that first key.
// The writes take an optional give-up flag (SyncClient::stop_flag): once it is
// set, a wait for another process's lock ends at once and the write fails.

inline constexpr size_t kDrainBatch = 100;
inline constexpr int64_t kDayMs = 86'400'000;
inline constexpr int64_t kOutboxSentRetentionDays = 7;
inline constexpr int64_t kOutboxSentRetentionMs = kOutboxSentRetentionDays * kDayMs;

struct OutboxEntry {
  std::string id;
  std::string idempotency_key;
  std::string project_id;
  std::string payload_json;
  std::string status;
  int64_t enqueued_at_ms = 0;
  std::optional<int64_t> last_attempt_at_ms;
  int64_t attempts = 0;
  std::optional<std::string> error_message;
};

// A key already in the table leaves it unchanged (and is no error).
std::expected<void, db::SqlError> enqueue(db::DbPool& pool, std::string_view id, std::string_view idempotency_key,
                                          std::string_view project_id, std::string_view payload_json,
                                          int64_t enqueued_at_ms, const std::atomic<bool>* give_up = nullptr);
// Pending entries, oldest first (in order of enqueueing within one millisecond).
std::expected<std::vector<OutboxEntry>, db::SqlError> pending(db::DbPool& pool, size_t limit);
std::expected<void, db::SqlError> mark_sent(db::DbPool& pool, std::string_view id, int64_t at_ms);
std::expected<void, db::SqlError> mark_sent(db::Connection& conn, std::string_view id, int64_t at_ms);
std::expected<void, db::SqlError> record_retry(db::DbPool& pool, std::string_view id, int64_t at_ms,
                                               std::string_view message, const std::atomic<bool>* give_up = nullptr);
std::expected<void, db::SqlError> mark_failed(db::DbPool& pool, std::string_view id, int64_t at_ms,
                                              std::string_view message, const std::atomic<bool>* give_up = nullptr);
// Removes a pending entry whose only send was refused outright: the service took
// nothing under its key.
std::expected<void, db::SqlError> discard_refused(db::DbPool& pool, std::string_view id,
                                                  const std::atomic<bool>* give_up = nullptr);
std::expected<int64_t, db::SqlError> pending_count(db::DbPool& pool);
// Ids of the squads that a pending entry carries: their change is on its way
// under that entry's key and is not pushed again under another. Entries whose
// payload does not read are left out (the drain fails them).
std::expected<std::set<std::string>, db::SqlError> queued_squads(db::DbPool& pool);
// Deletes sent entries whose last attempt lies more than `days` before now.
std::expected<void, db::SqlError> prune_sent(db::DbPool& pool, int64_t now_ms, int64_t days,
                                             const std::atomic<bool>* give_up = nullptr);

struct DrainOutcome {
  enum class Kind { Drained, AuthLost };
  Kind kind = Kind::Drained;
  size_t sent = 0;    // Drained only
  size_t failed = 0;  // Drained only: entries that did not get through, or whose marks were not written
  bool retryable = false;                          // some send failed in a way worth waiting for
  std::optional<std::chrono::seconds> retry_after;  // the longest wait a service asked for
  bool throttled = false;  // a 429 or 503 ended the drain: nothing more goes out this pass
  bool stopped = false;    // the engine is stopping: the drain ended between entries
};

// Resends up to 100 pending entries, oldest first, one at a time, each with its
// own key. Success clears the dirty flags of the squads still in the pushed state
// and marks the entry sent, in one transaction. Retryable, or a 2xx answer that
// does not read (delivered or not, nobody knows), keeps it pending for the same
// key; Unauthorized stops at once (AuthLost, the entry untouched); anything else,
// or an unreadable payload, fails it for good. Rows whose squad has since been
// delivered in a newer state are left out of the resend (an entry left with none
// is failed, unsent); an entry carrying a squad whose older entry did not get
// through in this drain waits for the next one. A 409 (the first send under the
// key still being processed) keeps the entry pending under its key. A 429 or 503
// ends the drain there (throttled). A stop request (client.cancel) ends it
// between entries, and a send it cut short records nothing. Stored messages are
// redacted. Never fails as a whole.
DrainOutcome drain_outbox(db::DbPool& pool, const SyncClient& client, std::string_view token);

}  // namespace zelk::desktop::cloud_sync
