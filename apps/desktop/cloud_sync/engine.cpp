#include "cloud_sync/engine.hpp"

#include <fmt/format.h>

#include "platform/redact.hpp"
#include "cloud_sync/log_target.hpp"
#include "cloud_sync/outbox.hpp"
#include "cloud_sync/reconciler.hpp"
#include "cloud_sync/session_token.hpp"
#include "ipc/command_error.hpp"
#include "zelk/core/log.hpp"
#include "zelk/core/time.hpp"
#include "zelk/core/ulid.hpp"

namespace zelk::desktop::cloud_sync {
namespace {

using ojson = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

void warn(std::string_view message, ojson fields) {
  ojson all = ojson::object();
  all["module"] = kEngineModule;
  for (auto& [k, v] : fields.items()) all[k] = v;
  core::log::warn(kLogTarget, message, std::move(all));
}

std::string db_text(const db::SqlError& e) { return CommandError::db(e).display(); }

// The stored device id, cleaned like a stored token; none when missing, empty or null.
std::optional<std::string> stored_device_id(std::string_view value) { return stored_session_token(value); }

std::expected<std::string, db::SqlError> ensure_device_id(db::DbPool& pool) {
  auto row = pool.query_optional("SELECT value FROM settings WHERE key = ?1", {"cloud_sync_device_id"});
  if (!row) return std::unexpected(row.error());
  if (*row) {
    auto value = (*row)->text(0);
    if (!value) return std::unexpected(value.error());
    if (auto id = stored_device_id(*value)) return *id;
  }
  std::string id = core::Ulid::generate().to_string();
  auto stored = pool.execute(
      "INSERT INTO settings (key, value, updated_at) VALUES (?1, ?2, ?3) ON CONFLICT(key) DO NOTHING",
      {"cloud_sync_device_id", fmt::format("\"{}\"", id), core::now_ms()});
  if (!stored) return std::unexpected(stored.error());
  return id;
}

struct DirtySquad {
  std::string id;
  std::string name;
  std::string status;
};

std::vector<DirtySquad> dirty_squads(db::DbPool& pool, std::string_view project_id) {
  std::vector<DirtySquad> out;
  auto rows = pool.query("SELECT id, name, status FROM squad WHERE dirty = 1 AND project_id = ?1 LIMIT 1000",
                         {project_id});
  if (!rows) return out;
  for (const auto& r : *rows) {
    auto id = r.text(0);
    auto name = r.text(1);
    auto status = r.text(2);
    if (id && name && status) out.push_back({std::move(*id), std::move(*name), std::move(*status)});
  }
  return out;
}

SyncPushRequest push_batch(std::string_view project_id, std::string_view device_id,
                           const std::vector<DirtySquad>& squads) {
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

}  // namespace

void emit_sync_status_changed(EventSink& events, const SyncStatus& status) {
  events.emit(std::string(kStatusChangedEvent), status.to_json());
}

void emit_auth_lost(EventSink& events) { events.emit(std::string(kAuthLostEvent), nullptr); }

SyncEngine::SyncEngine(std::shared_ptr<db::DbPool> pool, SyncClient client)
    : pool_(std::move(pool)), client_(std::move(client)) {}

SyncEngine::~SyncEngine() { stop(); }

SyncStatus SyncEngine::status() const {
  std::shared_lock lock(status_mu_);
  return status_;
}

TickOutcome SyncEngine::tick(EventSink& events) {
  using K = TickOutcome::Kind;
  if (stopping()) return {K::Failed};
  auto token = cloud_session_token(*pool_);
  if (!token) return {K::NoSession};

  {
    std::unique_lock lock(status_mu_);
    if (status_.state != SyncState::Syncing) {
      status_.state = SyncState::Syncing;
      emit_sync_status_changed(events, status_);
    }
  }

  auto device_id = ensure_device_id(*pool_);
  if (!device_id) {
    warn("tick failed to ensure device_id", {{"error", db_text(device_id.error())}});
    return {K::Failed};
  }

  TickOutcome out{K::Completed};
  const DrainOutcome drained = drain_outbox(*pool_, client_, *token);
  if (drained.kind == DrainOutcome::Kind::AuthLost) {
    emit_auth_lost(events);
    return {K::AuthLost};
  }
  if (drained.failed > 0) out.degraded = true;

  std::vector<std::string> projects;
  if (auto rows = pool_->query("SELECT id FROM project")) {
    for (const auto& r : *rows) {
      if (auto id = r.text(0)) projects.push_back(std::move(*id));
    }
  }

  for (const auto& project : projects) {
    if (stopping()) return {K::Failed};
    const auto squads = dirty_squads(*pool_, project);
    if (!squads.empty()) {
      const SyncPushRequest batch = push_batch(project, *device_id, squads);
      const std::string key = core::Ulid::generate().to_string();
      auto pushed = client_.push(*token, key, batch);
      if (pushed) {
        for (const auto& s : squads) (void)pool_->execute("UPDATE squad SET dirty = 0 WHERE id = ?1", {s.id});
        out.conflicts += pushed->conflicts.size();
      } else if (pushed.error().kind == SyncClientErrorKind::Retryable) {
        out.degraded = true;
        const std::string payload = write_push_request(batch).value_or(std::string());
        (void)enqueue(*pool_, core::Ulid::generate().to_string(), key, project, payload, core::now_ms());
        warn("push retryable error; enqueued to outbox",
             {{"project_id", project}, {"error", platform::redact(pushed.error().display())}});
      } else if (pushed.error().kind == SyncClientErrorKind::Unauthorized) {
        emit_auth_lost(events);
        return {K::AuthLost};
      } else {
        out.degraded = true;
        warn("push permanent error; rows remain dirty for ops review",
             {{"project_id", project}, {"error", platform::redact(pushed.error().display())}});
      }
    }

    const PullOutcome pulled = pull_cycle(*pool_, client_, *token, project, *device_id);
    switch (pulled.kind) {
      case PullOutcome::Kind::Completed:
        out.conflicts += pulled.conflicts;
        if (pulled.failed_rows > 0) out.degraded = true;
        break;
      case PullOutcome::Kind::Failed:
        out.degraded = true;
        break;
      case PullOutcome::Kind::AuthLost:
        emit_auth_lost(events);
        return {K::AuthLost};
    }
  }

  if (auto pruned = prune_sent(*pool_, core::now_ms(), kOutboxSentRetentionDays); !pruned) {
    core::log::debug(kLogTarget, "outbox prune failed (engine continues)",
                     {{"module", kEngineModule}, {"error", db_text(pruned.error())}});
  }
  return out;
}

void SyncEngine::record(const TickOutcome& outcome, EventSink& events) {
  std::unique_lock lock(status_mu_);
  const SyncState previous = status_.state;
  if (outcome.kind == TickOutcome::Kind::Completed) {
    status_.conflict_count = saturating_add_conflicts(status_.conflict_count, outcome.conflicts);
    if (outcome.degraded) {
      // Something of the pass did not get through: not in step, and the last
      // good sync stays what it was.
      status_.state = SyncState::Offline;
    } else {
      status_.state = outcome.conflicts > 0 ? SyncState::Conflict : SyncState::Synced;
      status_.last_sync_ms = core::now_ms();
    }
  } else {
    status_.state = SyncState::Offline;
  }
  auto count = pending_count(*pool_);
  status_.outbox_size = count ? *count : 0;
  if (status_.state != previous && !stopping()) emit_sync_status_changed(events, status_);
}

TickOutcome SyncEngine::pass(EventSink& events) {
  const TickOutcome outcome = tick(events);
  record(outcome, events);
  return outcome;
}

void SyncEngine::start(boost::asio::any_io_executor executor, std::shared_ptr<EventSink> events,
                       std::chrono::milliseconds period) {
  std::lock_guard lock(loop_mu_);
  if (timer_ || stopping()) return;
  timer_ = std::make_unique<boost::asio::steady_timer>(executor);
  loop_events_ = std::move(events);
  period_ = period;
  loop_start_ = Clock::now();
  deadline_ = loop_start_;  // the first tick is due at once and only starts the clock
  first_tick_ = true;
  arm();
}

// Under loop_mu_.
void SyncEngine::arm() {
  timer_->expires_at(deadline_);
  std::weak_ptr<SyncEngine> weak = weak_from_this();
  timer_->async_wait([weak](const boost::system::error_code& ec) {
    if (ec) return;
    if (auto self = weak.lock()) self->on_timer();
  });
}

void SyncEngine::on_timer() {
  std::shared_ptr<EventSink> events;
  bool run = false;
  {
    std::lock_guard lock(loop_mu_);
    if (stopping() || !timer_) return;
    // The next period boundary after now: on time that is the next period; after
    // a pass that overran, the tick that fell due meanwhile has just run late and
    // the ones missed are skipped.
    const auto since = Clock::now() - loop_start_;
    deadline_ = loop_start_ + (since / period_ + 1) * period_;
    run = !first_tick_;
    first_tick_ = false;
    events = loop_events_;
  }
  if (run) pass(*events);
  std::lock_guard lock(loop_mu_);
  if (!stopping() && timer_) arm();
}

void SyncEngine::stop() {
  stopping_.store(true);
  client_.cancel();
  std::lock_guard lock(loop_mu_);
  // Dropped here, while the runtime that owns its service still runs.
  if (timer_) timer_->cancel();
  timer_.reset();
}

}  // namespace zelk::desktop::cloud_sync
