#pragma once
// A small pool of SQLite connections to the shared database file.
#include "db/statement_cache.hpp"
#include "zelk/core/sqlite.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zelk::mcp {

// Options read from "sqlite://" + path.
struct ConnectOptions {
  std::string filename;  // decoded; ":memory:" for an in-memory database
  std::string mode = "rw";
  std::optional<std::string> cache;
  bool immutable = false;
  std::optional<std::string> vfs;
};

// Configuration errors name the key or value at fault.
std::expected<ConnectOptions, std::string> parse_connect_url(std::string_view url);

struct PoolOptions {
  size_t max_connections = 4;
  std::chrono::milliseconds acquire_timeout = std::chrono::seconds(30);
  std::chrono::milliseconds idle_timeout = std::chrono::minutes(10);
  std::chrono::milliseconds max_lifetime = std::chrono::minutes(30);
  int busy_timeout_ms = 5000;
};

// "error returned from database: (code: {}) {}"
std::string sql_error_text(const core::SqlError& e);

class Pool;

// A connection on loan; returned to the pool when dropped.
class Lease {
 public:
  Lease(Lease&&) noexcept;
  Lease& operator=(Lease&&) = delete;
  ~Lease();
  core::SqliteDb& db() { return conn_->db; }
  core::SqliteDb* operator->() { return &conn_->db; }
  // A prepared statement from this connection's cache, prepared on first use.
  std::expected<CachedStatement, core::SqlError> prepare(std::string_view sql);

 private:
  friend class Pool;
  struct Conn {
    core::SqliteDb db;
    std::chrono::steady_clock::time_point opened;
    std::chrono::steady_clock::time_point returned;
    StatementCache statements{};  // declared after db: finalised before it closes
  };
  Lease(std::shared_ptr<Pool> pool, std::unique_ptr<Conn> conn) : pool_(std::move(pool)), conn_(std::move(conn)) {}
  std::shared_ptr<Pool> pool_;
  std::unique_ptr<Conn> conn_;
};

class Pool : public std::enable_shared_from_this<Pool> {
 public:
  // Opens one connection at once so that a file that cannot be opened fails here.
  static std::expected<std::shared_ptr<Pool>, std::string> open(const ConnectOptions& options,
                                                                 PoolOptions pool_options = {});
  // Waits (first come, first served) up to the acquire time-out.
  std::expected<Lease, std::string> acquire();
  // A connection only when one is free now (idle, or room to open one) and nobody waits.
  std::optional<Lease> try_acquire();

  size_t open_connections() const;

  Pool(ConnectOptions options, PoolOptions pool_options);

 private:
  friend class Lease;
  std::expected<std::unique_ptr<Lease::Conn>, std::string> connect() const;
  void give_back(std::unique_ptr<Lease::Conn> conn);
  bool expired(const Lease::Conn& c, std::chrono::steady_clock::time_point now) const;
  static bool alive(Lease::Conn& c);
  // The first idle connection that is still usable, dropping the stale ones; mutex_ held.
  std::unique_ptr<Lease::Conn> take_idle(std::chrono::steady_clock::time_point now);
  // A new connection for a slot already counted in total_ (mutex_ not held).
  std::expected<Lease, std::string> open_counted();

  ConnectOptions options_;
  PoolOptions pool_options_;
  std::string uri_;
  int flags_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::unique_ptr<Lease::Conn>> idle_;
  std::deque<uint64_t> waiters_;
  uint64_t next_ticket_ = 0;
  size_t total_ = 0;
};

// A transaction on one leased connection; rolled back when dropped uncommitted.
class Transaction {
 public:
  static std::expected<Transaction, std::string> begin(Lease& lease);
  Transaction(Transaction&& o) noexcept : lease_(o.lease_), done_(o.done_) { o.done_ = true; }
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();
  std::expected<void, std::string> commit();

 private:
  explicit Transaction(Lease& lease) : lease_(&lease) {}
  Lease* lease_;
  bool done_ = false;
};

}  // namespace zelk::mcp
