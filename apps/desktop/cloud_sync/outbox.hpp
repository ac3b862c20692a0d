#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud_sync/client.hpp"
#include "db/db_pool.hpp"

namespace zelk::desktop::cloud_sync {

// Pushes that failed in a retryable way wait in the sync_outbox table, not in
// memory, and are resent with the key of their first attempt.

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
                                          int64_t enqueued_at_ms);
// Pending entries, oldest first.
std::expected<std::vector<OutboxEntry>, db::SqlError> pending(db::DbPool& pool, size_t limit);
std::expected<void, db::SqlError> mark_sent(db::DbPool& pool, std::string_view id, int64_t at_ms);
std::expected<void, db::SqlError> record_retry(db::DbPool& pool, std::string_view id, int64_t at_ms,
                                               std::string_view message);
std::expected<void, db::SqlError> mark_failed(db::DbPool& pool, std::string_view id, int64_t at_ms,
                                              std::string_view message);
std::expected<int64_t, db::SqlError> pending_count(db::DbPool& pool);
// Deletes sent entries whose last attempt lies more than `days` before now.
std::expected<void, db::SqlError> prune_sent(db::DbPool& pool, int64_t now_ms, int64_t days);

struct DrainOutcome {
  enum class Kind { Drained, AuthLost };
  Kind kind = Kind::Drained;
  size_t sent = 0;    // Drained only
  size_t failed = 0;  // Drained only: entries that did not get through this time
};

// Resends up to 100 pending entries, oldest first, one at a time. Success marks
// the entry sent; Retryable keeps it pending; Unauthorized stops at once
// (AuthLost, the entry untouched); anything else, or an unreadable payload,
// fails it for good. Stored messages are redacted. Never fails as a whole.
DrainOutcome drain_outbox(db::DbPool& pool, const SyncClient& client, std::string_view token);

}  // namespace zelk::desktop::cloud_sync
