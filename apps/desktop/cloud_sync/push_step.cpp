#include "cloud_sync/push_step.hpp"

#include <vector>

#include "platform/redact.hpp"
#include "cloud_sync/delivery.hpp"
#include "cloud_sync/log_target.hpp"
#include "cloud_sync/outbox.hpp"
#include "ipc/command_error.hpp"
#include "zelk/core/log.hpp"
#include "zelk/core/time.hpp"
#include "zelk/core/ulid.hpp"

namespace zelk::desktop::cloud_sync {
namespace {

using ojson = nlohmann::ordered_json;

void warn(std::string_view message, std::string_view project_id, const std::string& error) {
  core::log::warn(kLogTarget, message, {{"module", kEngineModule}, {"project_id", project_id}, {"error", error}});
}

// A false ok does not make squads useless: after an unreadable row the readable ones are still
// sent, and the pass is reported as degraded.
struct DirtySquads {
  std::vector<PushedSquad> squads;
  bool ok = true;
};

DirtySquads dirty_squads(db::DbPool& pool, std::string_view project_id, const std::set<std::string>& queued) {
  DirtySquads out;
  // Enough rows that the queued ones, left out below, never crowd out the rest.
  const auto limit = static_cast<int64_t>(kPushMaxRows + queued.size());
  // With 3 queued squads the limit is 1003, so 1000 others still fit even if those 3 come back
  // first. Without an ORDER BY, SQLite chooses which rows make up an oversized batch.
  auto rows = pool.query("SELECT id, name, status FROM squad WHERE dirty = 1 AND project_id = ?1 LIMIT ?2",
                         {project_id, limit});
  if (!rows) {
    out.ok = false;
    return out;
  }
  for (const auto& r : *rows) {
    auto id = r.text(0);
    auto name = r.text(1);
    auto status = r.text(2);
    if (!id || !name || !status) {
      out.ok = false;
      continue;
    }
    if (queued.contains(*id)) continue;
    // Squads beyond the cap keep their dirty flag, so a later call finds them.
    if (out.squads.size() == kPushMaxRows) break;
    out.squads.push_back({std::move(*id), std::move(*name), std::move(*status)});
  }
  return out;
}

// Rows hold name and status as they were read. The same rows go to settle_delivered after a
// delivery, so a squad edited during the send can be told from one still in the pushed state.
SyncPushRequest push_batch(std::string_view project_id, std::string_view device_id,
                           const std::vector<PushedSquad>& squads) {
  SyncPushRequest req{.project_id = std::string(project_id), .device_id = std::string(device_id), .lamport_clock = 0,
                      .rows = {}};
  req.rows.reserve(squads.size());
  for (const auto& s : squads) {
    ojson payload = ojson::object();
    payload["name"] = s.name;
    payload["status"] = s.status;
    req.rows.push_back({.table = "squad", .id = s.id, .payload = std::move(payload), .lamport_clock = 0,
                        .device_id = std::string(device_id), .deleted_at = std::nullopt});
  }
  return req;
}

constexpr std::string_view kPermanent = "push permanent error; rows remain dirty for ops review";

}  // namespace

PushOutcome push_dirty_squads(db::DbPool& pool, const SyncClient& client, std::string_view token,
                              std::string_view project_id, std::string_view device_id,
                              const std::set<std::string>& queued) {
  PushOutcome out;
  const DirtySquads dirty = dirty_squads(pool, project_id, queued);
  if (!dirty.ok) out.degraded = true;
  if (dirty.squads.empty()) return out;

  const SyncPushRequest batch = push_batch(project_id, device_id, dirty.squads);
  // What the client would refuse before sending is refused here, before an
  // entry is written for it.
  auto payload = write_push_request(batch);
  if (!payload || payload->size() > kPushBodyLimit) {
    out.degraded = true;
    const SyncClientError err = payload ? SyncClientError::payload_too_large(payload->size())
                                        : SyncClientError::json(payload.error());
    warn(kPermanent, project_id, platform::redact(err.display()));
    return out;
  }

  const std::atomic<bool>* give_up = client.stop_flag();
  const std::string entry = core::Ulid::generate().to_string();
  const std::string key = core::Ulid::generate().to_string();
  if (auto queued_now = enqueue(pool, entry, key, project_id, *payload, core::now_ms(), give_up); !queued_now) {
    // Without the key on record a resend could not carry it: nothing goes out.
    out.degraded = true;
    warn("push deferred; the outbox could not record it", project_id, CommandError::db(queued_now.error()).display());
    return out;
  }

  auto pushed = client.push(token, key, batch);
  if (pushed) {
    out.conflicts = pushed->conflicts.size();
    // Not written: the entry stays pending and the drain settles it under the same key.
    if (!settle_delivered(pool, entry, batch.rows, core::now_ms(), give_up)) out.degraded = true;
    return out;
  }
  const SyncClientError& err = pushed.error();
  if (err.kind == SyncClientErrorKind::Unauthorized) {
    out.kind = PushOutcome::Kind::AuthLost;
    return out;
  }
  out.degraded = true;
  // Cut short by a stop: the entry waits as it is, under its key.
  if (client.cancelled()) return out;
  const std::string message = platform::redact(err.display());
  if (err.worth_retrying()) {
    out.retryable = true;
    out.retry_after = err.retry_after;
    out.throttled = err.throttled;
    (void)record_retry(pool, entry, core::now_ms(), message, give_up);
    warn("push retryable error; enqueued to outbox", project_id, message);
    return out;
  }
  (void)discard_refused(pool, entry, give_up);
  warn(kPermanent, project_id, message);
  return out;
}

}  // namespace zelk::desktop::cloud_sync
