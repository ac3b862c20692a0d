#include "cloud_sync/engine.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/post.hpp>
#include <fmt/format.h>

#include "cloud_sync/backoff.hpp"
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

using Clock = std::chrono::steady_clock;

void warn(std::string_view message, const std::string& error) {
  core::log::warn(kLogTarget, message, {{"module", kEngineModule}, {"error", error}});
}

std::string db_text(const db::SqlError& e) { return CommandError::db(e).display(); }

// The stored device id, cleaned like a stored token; none when missing, empty or null.
std::optional<std::string> stored_device_id(std::string_view value) { return stored_session_token(value); }

std::expected<std::string, db::SqlError> ensure_device_id(db::DbPool& pool, const std::atomic<bool>* give_up) {
  auto row = pool.query_optional("SELECT value FROM settings WHERE key = ?1", {"cloud_sync_device_id"});
  if (!row) return std::unexpected(row.error());
  if (*row) {
    auto value = (*row)->text(0);
    if (!value) return std::unexpected(value.error());
    if (auto id = stored_device_id(*value)) return *id;
  }
  std::string id = core::Ulid::generate().to_string();
  auto stored = pool.execute(
      give_up, "INSERT INTO settings (key, value, updated_at) VALUES (?1, ?2, ?3) ON CONFLICT(key) DO NOTHING",
      {"cloud_sync_device_id", fmt::format("\"{}\"", id), core::now_ms()});
  if (!stored) return std::unexpected(stored.error());
  return id;
}

void note_failure(TickOutcome& out, bool degraded, bool retryable, std::optional<std::chrono::seconds> retry_after,
                  bool throttled = false) {
  out.degraded = out.degraded || degraded;
  out.retryable = out.retryable || retryable;
  out.throttled = out.throttled || throttled;
  keep_longest_wait(out.retry_after, retry_after);
}

std::optional<int64_t> count(db::DbPool& pool, std::string_view sql) {
  auto row = pool.query_one(sql);
  if (!row) return std::nullopt;
  auto n = row->int64(0);
  return n ? std::optional<int64_t>(*n) : std::nullopt;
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
  // Refused once: nothing more goes out with it, until the program runs with another.
  if (refused(*token)) return {K::NoSession};

  // Passes run one at a time and only they send status events, so the event
  // can go out after the lock: a slow receiver never holds up status readers.
  std::optional<SyncStatus> switched;
  {
    std::unique_lock lock(status_mu_);
    if (status_.state != SyncState::Syncing) {
      status_.state = SyncState::Syncing;
      status_.next_try_ms.reset();
      switched = status_;
    }
  }
  if (switched) emit_sync_status_changed(events, *switched);

  const std::atomic<bool>* give_up = client_.stop_flag();
  auto device_id = ensure_device_id(*pool_, give_up);
  if (!device_id) {
    if (stopping()) return {K::Failed};
    warn("tick failed to ensure device_id", db_text(device_id.error()));
    return {K::Failed};
  }
  auto lost = [&] {
    refuse(*token);
    emit_auth_lost(events);
    return TickOutcome{K::AuthLost};
  };

  TickOutcome out{K::Completed};
  const DrainOutcome drained = drain_outbox(*pool_, client_, *token);
  if (drained.kind == DrainOutcome::Kind::AuthLost) return lost();
  if (drained.stopped) return {K::Failed};
  note_failure(out, drained.failed > 0, drained.retryable, drained.retry_after, drained.throttled);

  // What is still on its way (after the drain) is not pushed again under a new key.
  auto queued = queued_squads(*pool_);
  if (!queued) note_failure(out, true, false, std::nullopt);

  std::vector<std::string> projects;
  if (out.throttled) {
    // The service asked for less: no push or pull of any project this pass.
  } else if (auto rows = pool_->query("SELECT id FROM project")) {
    for (const auto& r : *rows) {
      if (auto id = r.text(0)) projects.push_back(std::move(*id));
    }
  } else {
    note_failure(out, true, false, std::nullopt);
  }

  for (const auto& project : projects) {
    if (stopping()) return {K::Failed};
    if (queued) {
      const PushOutcome pushed = push_dirty_squads(*pool_, client_, *token, project, *device_id, *queued);
      if (pushed.kind == PushOutcome::Kind::AuthLost) return lost();
      out.conflicts += pushed.conflicts;
      note_failure(out, pushed.degraded, pushed.retryable, pushed.retry_after, pushed.throttled);
      if (out.throttled) break;
      if (stopping()) return {K::Failed};
    }

    const PullOutcome pulled = pull_cycle(*pool_, client_, *token, project, *device_id);
    switch (pulled.kind) {
      case PullOutcome::Kind::Completed:
        out.conflicts += pulled.conflicts;
        note_failure(out, pulled.held, false, std::nullopt);
        break;
      case PullOutcome::Kind::Failed:
        if (pulled.stopped) return {K::Failed};
        note_failure(out, true, pulled.retryable, pulled.retry_after, pulled.throttled);
        break;
      case PullOutcome::Kind::AuthLost:
        return lost();
    }
    if (out.throttled) break;
  }

  if (auto pruned = prune_sent(*pool_, core::now_ms(), kOutboxSentRetentionDays, give_up); !pruned) {
    core::log::debug(kLogTarget, "outbox prune failed (engine continues)",
                     {{"module", kEngineModule}, {"error", db_text(pruned.error())}});
  }
  return out;
}

bool SyncEngine::refused(const std::string& token) const {
  std::lock_guard lock(token_mu_);
  return refused_token_ && *refused_token_ == token;
}

void SyncEngine::refuse(const std::string& token) {
  std::lock_guard lock(token_mu_);
  refused_token_ = token;
}

void SyncEngine::record(const TickOutcome& outcome, EventSink& events) {
  // Counted before the lock: a busy database never holds up status readers.
  const auto pending = pending_count(*pool_);
  std::optional<int64_t> dirty;
  if (outcome.kind == TickOutcome::Kind::Completed) dirty = count(*pool_, "SELECT COUNT(*) FROM squad WHERE dirty = 1");
  const int64_t now = core::now_ms();
  const auto next_try = throttled_until_ms();

  std::optional<SyncStatus> changed;
  {
    std::unique_lock lock(status_mu_);
    const SyncState previous = status_.state;
    status_.next_try_ms = next_try;
    if (outcome.kind == TickOutcome::Kind::Completed) {
      status_.conflict_count = saturating_add_conflicts(status_.conflict_count, outcome.conflicts);
      if (outcome.degraded || !pending || !dirty) {
        // Something did not get through, or nobody can tell: not in step, and
        // the last good sync stays what it was.
        status_.state = SyncState::Offline;
      } else if (*pending > 0 || *dirty > 0) {
        // All went well, but more is left than one pass sends.
        status_.state = SyncState::Syncing;
      } else {
        status_.state = outcome.conflicts > 0 ? SyncState::Conflict : SyncState::Synced;
        status_.last_sync_ms = now;
      }
    } else {
      status_.state = SyncState::Offline;
    }
    status_.outbox_size = pending ? *pending : 0;
    if (status_.state != previous && !stopping()) changed = status_;
  }
  if (changed) emit_sync_status_changed(events, *changed);
}

TickOutcome SyncEngine::pass(EventSink& events) {
  std::lock_guard one_at_a_time(pass_mu_);
  const auto started = Clock::now();
  const TickOutcome outcome = tick(events);
  // The wait first, so that the status recorded says when the next try is.
  note_backoff(outcome, started);
  record(outcome, events);
  return outcome;
}

std::optional<int64_t> SyncEngine::throttled_until_ms_locked() const {
  if (!throttled_until_ || Clock::now() >= *throttled_until_) return std::nullopt;
  return throttled_until_wall_ms_;
}

std::optional<int64_t> SyncEngine::throttled_until_ms() const {
  std::lock_guard lock(loop_mu_);
  return throttled_until_ms_locked();
}

void SyncEngine::note_backoff(const TickOutcome& outcome, Clock::time_point started) {
  std::lock_guard lock(loop_mu_);
  failures_ = outcome.retryable ? std::min(failures_ + 1, 64) : 0;
  if (failures_ == 0) {
    hold_until_.reset();
  } else {
    Clock::time_point until = started + period_ * backoff_periods(failures_);
    if (outcome.retry_after) until = std::max(until, Clock::now() + retry_after_wait(*outcome.retry_after));
    hold_until_ = until;
  }
  if (outcome.throttled && hold_until_) {
    throttled_until_ = hold_until_;
    throttled_until_wall_ms_ =
        core::now_ms() + std::chrono::duration_cast<std::chrono::milliseconds>(*hold_until_ - Clock::now()).count();
  } else {
    throttled_until_.reset();
  }
  // A forced pass's failure spaces the timed passes too.
  if (timer_ && !stopping()) arm();
}

std::optional<int64_t> SyncEngine::request_pass(boost::asio::any_io_executor executor,
                                                std::shared_ptr<EventSink> events) {
  // The service asked for a wait: a forced pass is answered with it, not run.
  if (auto wait = throttled_until_ms()) return wait;
  {
    std::lock_guard lock(gate_mu_);
    if (stopping()) return std::nullopt;
    if (running_) {
      again_ = true;
      return std::nullopt;
    }
    running_ = true;
  }
  try {
    boost::asio::post(executor, [self = shared_from_this(), events = std::move(events)]() mutable {
      self->run_passes(std::move(events));
    });
  } catch (const std::exception& e) {
    core::log::error(kLogTarget, "sync pass could not be started", {{"error", e.what()}});
    std::lock_guard lock(gate_mu_);
    running_ = false;
  }
  return std::nullopt;
}

void SyncEngine::run_passes(std::shared_ptr<EventSink> events) {
  for (;;) {
    try {
      pass(*events);
    } catch (const std::exception& e) {
      core::log::error(kLogTarget, "sync pass failed", {{"error", e.what()}});
    }
    // A pass asked for meanwhile waits out a wait the service asked for.
    const bool throttled = throttled_until_ms().has_value();
    std::lock_guard lock(gate_mu_);
    if (again_ && !stopping() && !throttled) {
      again_ = false;
      continue;
    }
    again_ = false;
    running_ = false;
    return;
  }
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
  timer_->expires_at(hold_until_ ? std::max(deadline_, *hold_until_) : deadline_);
  std::weak_ptr<SyncEngine> weak = weak_from_this();
  timer_->async_wait([weak](const boost::system::error_code& ec) {
    if (ec) return;
    if (auto self = weak.lock()) self->on_timer();
  });
}

void SyncEngine::on_timer() {
  std::shared_ptr<EventSink> events;
  {
    std::lock_guard lock(loop_mu_);
    if (stopping() || !timer_) return;
    const auto now = Clock::now();
    if (!first_tick_ && hold_until_ && now < *hold_until_) {
      arm();  // backing off: the next boundary is not due yet
      return;
    }
    // The next period boundary after now: on time that is the next period; after
    // a pass that overran, the tick that fell due meanwhile has just run late and
    // the ones missed are skipped.
    deadline_ = loop_start_ + ((now - loop_start_) / period_ + 1) * period_;
    if (first_tick_) {
      first_tick_ = false;
      arm();
      return;
    }
    events = loop_events_;
  }
  bool run = false;
  {
    std::lock_guard lock(gate_mu_);
    // A forced pass under way does this period's work.
    if (!running_) running_ = run = true;
  }
  if (run) run_passes(events);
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
