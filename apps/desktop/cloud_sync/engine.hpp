#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

#include "cloud_sync/client.hpp"
#include "cloud_sync/push_step.hpp"
#include "cloud_sync/status.hpp"
#include "db/db_pool.hpp"
#include "state/event_sink.hpp"

namespace zelk::desktop::cloud_sync {

inline constexpr std::chrono::seconds kSyncTickPeriod{60};

struct TickOutcome {
  enum class Kind {
    NoSession,  // no session token; nothing was done
    Completed,  // the pass reached its end
    Failed,     // the device id could not be read or stored, or the engine is stopping
    AuthLost,   // a push or pull was answered 401; cloud-auth-lost has been sent
  };
  Kind kind = Kind::NoSession;
  uint64_t conflicts = 0;  // Completed: pushed conflicts plus pulled stale or dirty rows
  bool degraded = false;   // Completed, but something of the pass did not get through or was not recorded
  bool retryable = false;  // a request of the pass failed in a way worth waiting for (back-off)
  bool throttled = false;  // a 429 or 503 ended the pass's traffic: nothing goes out until the wait is over
  std::optional<std::chrono::seconds> retry_after;  // the longest wait a service asked for

  bool operator==(const TickOutcome&) const = default;
};

// The long-lived cloud sync: the client, the database, and the status that the
// page's badge shows, behind a read-write lock. Shared by the set-up, the loop
// and the commands through shared_ptr; every holder sees one status.
class SyncEngine : public std::enable_shared_from_this<SyncEngine> {
 public:
  SyncEngine(std::shared_ptr<db::DbPool> pool, SyncClient client);
  ~SyncEngine();
  SyncEngine(const SyncEngine&) = delete;
  SyncEngine& operator=(const SyncEngine&) = delete;

  // A copy taken under the read lock; never waits for the database or a request.
  SyncStatus status() const;

  // One sync pass (token, syncing, device id, drain, per-project push and pull,
  // prune). Never fails; see TickOutcome.
  TickOutcome tick(EventSink& events);

  // Turns an outcome into the status, and sends cloud_sync_status_changed when
  // the state changed. "synced" (or "conflict") only for a pass that went through
  // and left no pending outbox entry and no dirty squad; a clean pass that left
  // work for later says "syncing", one that met a failure "offline".
  void record(const TickOutcome& outcome, EventSink& events);

  // tick then record, one pass at a time however many callers; also keeps the
  // count of retryable failures in a row that spaces the timed passes, and the
  // wait a 429 or 503 asked for.
  TickOutcome pass(EventSink& events);

  // A pass asked for now (cloud_sync_force_now): it runs at once on `executor`,
  // whatever the back-off; asked for while a pass runs, one more pass follows
  // that one (however many asked). Returns at once: none, or, while the service's
  // wait after a 429 or 503 runs, when the next try is (ms since the epoch) and
  // no pass is started.
  std::optional<int64_t> request_pass(boost::asio::any_io_executor executor, std::shared_ptr<EventSink> events);

  // The periodic loop on `executor`: the first pass one period after start,
  // passes never overlapping, a period missed during a long pass run once late
  // and then skipped; after retryable failures the timed passes space out
  // (backoff.hpp).
  void start(boost::asio::any_io_executor executor, std::shared_ptr<EventSink> events,
             std::chrono::milliseconds period = kSyncTickPeriod);
  // Ends the loop and every request in flight; later passes do nothing. Safe to
  // call more than once, from any thread.
  void stop();
  bool stopping() const { return stopping_.load(); }

  const SyncClient& client() const { return client_; }

 private:
  void arm();
  void on_timer();
  // Runs passes until no further one was asked for; the caller has set running_.
  void run_passes(std::shared_ptr<EventSink> events);
  void note_backoff(const TickOutcome& outcome, std::chrono::steady_clock::time_point started);
  // When the next try is, while a wait the service asked for runs; under loop_mu_.
  std::optional<int64_t> throttled_until_ms_locked() const;
  std::optional<int64_t> throttled_until_ms() const;
  // The token the service refused (401): sync waits for another one.
  bool refused(const std::string& token) const;
  void refuse(const std::string& token);

  std::shared_ptr<db::DbPool> pool_;
  SyncClient client_;

  mutable std::shared_mutex status_mu_;
  SyncStatus status_;

  std::atomic<bool> stopping_{false};

  // Held across a whole pass.
  std::mutex pass_mu_;
  // Whether a pass is under way through request_pass or the loop, and whether
  // another was asked for meanwhile.
  std::mutex gate_mu_;
  bool running_ = false;
  bool again_ = false;

  mutable std::mutex loop_mu_;
  std::unique_ptr<boost::asio::steady_timer> timer_;
  std::shared_ptr<EventSink> loop_events_;
  std::chrono::milliseconds period_{kSyncTickPeriod};
  std::chrono::steady_clock::time_point loop_start_;
  std::chrono::steady_clock::time_point deadline_;
  bool first_tick_ = true;
  int failures_ = 0;  // retryable failures in a row
  std::optional<std::chrono::steady_clock::time_point> hold_until_;
  // Set by a throttled pass: no pass, timed or forced, before then.
  std::optional<std::chrono::steady_clock::time_point> throttled_until_;
  int64_t throttled_until_wall_ms_ = 0;

  mutable std::mutex token_mu_;
  std::optional<std::string> refused_token_;
};

void emit_sync_status_changed(EventSink& events, const SyncStatus& status);
void emit_auth_lost(EventSink& events);

}  // namespace zelk::desktop::cloud_sync
