/*
 * Shares a limited number of SQLite connections between threads. A parsed URL becomes an SQLite
 * URI and open flags once, in the constructor, and each connection is opened from these. Callers
 * queue by ticket, then get an idle connection that passes its checks or open a new one; dropping
 * the lease hands the connection back and wakes the queue. The mutex guards the idle list, the
 * queue and the connection count, and is released while a new connection is opened. Transactions
 * run on a single lease and roll back unless committed.
 */
#include "db/pool.hpp"

#include "zelk/core/percent.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <unistd.h>

#include <atomic>
#include <cctype>

#include "zelk/core/utf8.hpp"

namespace zelk::mcp {
namespace {

// Characters with a meaning in a URI, such as ? and %, are encoded so that they stay part of the
// name: a b?.db becomes a%20b%3F.db. The slash is kept as the path separator.
std::string uri_escape(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') out.push_back(static_cast<char>(c));
    else out += fmt::format("%{:02X}", c);
  }
  return out;
}

// Tells apart the in-memory databases of several pools in one process; the process id in the name
// does so between processes.
std::atomic<uint64_t> g_memory_db_counter{0};

}  // namespace

std::string sql_error_text(const core::SqlError& e) {
  return fmt::format("error returned from database: (code: {}) {}", e.code, e.message);
}

std::expected<ConnectOptions, std::string> parse_connect_url(std::string_view url) {
  if (url.starts_with("sqlite://")) url.remove_prefix(9);
  if (url.starts_with("sqlite:")) url.remove_prefix(7);
  ConnectOptions o;
  size_t q = url.find('?');
  std::string name = core::percent_decode(url.substr(0, q));
  if (!core::utf8::is_valid(name)) return std::unexpected(std::string("database file name is not valid UTF-8"));
  o.filename = std::move(name);
  if (q == std::string_view::npos) return o;
  std::string_view rest = url.substr(q + 1);
  while (!rest.empty()) {
    size_t amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    std::string key(pair.substr(0, eq));
    std::string value = eq == std::string_view::npos ? std::string() : std::string(pair.substr(eq + 1));
    if (key == "mode") {
      if (value != "ro" && value != "rw" && value != "rwc" && value != "memory")
        return std::unexpected(fmt::format("unknown value {:?} for `mode`", value));
      o.mode = value;
    } else if (key == "cache") {
      if (value != "shared" && value != "private")
        return std::unexpected(fmt::format("unknown value {:?} for `cache`", value));
      o.cache = value;
    } else if (key == "immutable") {
      if (value != "true" && value != "false")
        return std::unexpected(fmt::format("unknown value {:?} for `immutable`", value));
      o.immutable = value == "true";
    } else if (key == "vfs") {
      o.vfs = value;
    } else {
      return std::unexpected(fmt::format("unknown query parameter `{}` while parsing connection URL", key));
    }
  }
  return o;
}

Pool::Pool(ConnectOptions options, PoolOptions pool_options)
    : options_(std::move(options)), pool_options_(pool_options) {
  // NOMUTEX turns off SQLite's own locking per connection, which relies on a connection being used
  // by one thread at a time.
  flags_ = SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  std::vector<std::string> params;
  bool memory = options_.filename == ":memory:" || options_.mode == "memory";
  std::string name = options_.filename;
  if (options_.filename == ":memory:") {
    // One private in-memory database shared by this pool's connections.
    name = fmt::format("zelk-mcp-memory-{}-{}", ::getpid(), g_memory_db_counter++);
    // Shared cache lets other connections reach the same database by its name; SQLite discards its
    // contents when the last connection closes.
    params.push_back("mode=memory");
    params.push_back("cache=shared");
    flags_ |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  } else if (memory) {
    params.push_back("mode=memory");
    flags_ |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  } else if (options_.mode == "ro") {
    flags_ |= SQLITE_OPEN_READONLY;
  } else if (options_.mode == "rwc") {
    flags_ |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  } else {
    // Without the CREATE flag, opening a missing file fails and leaves no empty database behind.
    flags_ |= SQLITE_OPEN_READWRITE;
  }
  // The :memory: case has already added its own cache setting, so a second one is not appended.
  if (options_.cache && options_.filename != ":memory:") params.push_back("cache=" + *options_.cache);
  if (options_.immutable) params.push_back("immutable=1");
  if (options_.vfs) params.push_back("vfs=" + uri_escape(*options_.vfs));
  uri_ = "file:" + uri_escape(name);
  for (size_t i = 0; i < params.size(); ++i) uri_ += (i == 0 ? "?" : "&") + params[i];
}

std::expected<std::shared_ptr<Pool>, std::string> Pool::open(const ConnectOptions& options, PoolOptions pool_options) {
  auto pool = std::make_shared<Pool>(options, pool_options);
  // The lease is dropped on return, which leaves this first connection idle and ready for the next
  // caller.
  auto lease = pool->acquire();
  if (!lease) return std::unexpected(lease.error());
  return pool;
}

std::expected<std::unique_ptr<Lease::Conn>, std::string> Pool::connect() const {
  auto db = core::SqliteDb::open(uri_, flags_);
  if (!db) return std::unexpected(sql_error_text(db.error()));
  sqlite3_busy_timeout(db->raw(), pool_options_.busy_timeout_ms);
  // Memory-mapped reads (up to 512 MiB of the file) spare a copy per page in long scans.
  for (const char* pragma : {"PRAGMA journal_mode = WAL", "PRAGMA foreign_keys = ON", "PRAGMA synchronous = NORMAL",
                             "PRAGMA mmap_size = 536870912"}) {
    if (auto r = db->exec(pragma); !r) return std::unexpected(sql_error_text(r.error()));
  }
  if (auto r = db->exec(fmt::format("PRAGMA busy_timeout = {}", pool_options_.busy_timeout_ms)); !r)
    return std::unexpected(sql_error_text(r.error()));
  auto now = std::chrono::steady_clock::now();
  return std::make_unique<Lease::Conn>(Lease::Conn{std::move(*db), now, now, StatementCache()});
}

// No transaction left open, and a cached trivial statement still runs.
bool Pool::alive(Lease::Conn& c) {
  // Autocommit is off while a transaction is open, and the next user must not inherit one.
  if (sqlite3_get_autocommit(c.db.raw()) == 0) return false;
  constexpr std::string_view kProbe = "SELECT 1";
  auto cached = c.statements.take(kProbe);
  if (!cached) {
    auto prepared = c.db.prepare(kProbe);
    if (!prepared) return false;
    cached.emplace(std::string(kProbe), std::move(*prepared));
  }
  const bool ok = cached->second.step().value_or(false);
  // Giving the probe back resets it, so the idle connection holds no unfinished read.
  c.statements.give_back(std::move(cached->first), std::move(cached->second));
  return ok;
}

bool Pool::expired(const Lease::Conn& c, std::chrono::steady_clock::time_point now) const {
  // Age counts from opening and idleness from the last return, so even a busy connection is
  // replaced in the end.
  return now - c.opened >= pool_options_.max_lifetime || now - c.returned >= pool_options_.idle_timeout;
}

std::expected<Lease, std::string> Pool::acquire() {
  auto deadline = std::chrono::steady_clock::now() + pool_options_.acquire_timeout;
  std::unique_lock lock(mutex_);
  uint64_t ticket = next_ticket_++;
  waiters_.push_back(ticket);
  // Removing a ticket may put another at the front, whose owner is asleep, so each return from the
  // loop calls this first.
  auto leave = [&] {
    std::erase(waiters_, ticket);
    cv_.notify_all();
  };
  while (true) {
    // Only the oldest ticket may take a connection, so a later caller that happens to wake first
    // cannot overtake it.
    if (waiters_.front() == ticket) {
      if (auto conn = take_idle(std::chrono::steady_clock::now())) {
        leave();
        return Lease(shared_from_this(), std::move(conn));
      }
      if (total_ < pool_options_.max_connections) {
        // The slot is counted before the lock is released; otherwise callers opening connections
        // at the same time could exceed the maximum.
        ++total_;
        leave();
        lock.unlock();
        return open_counted();
      }
    }
    // Other wake-ups go round the loop and test again, against the same deadline, so they do not
    // extend the total wait.
    if (cv_.wait_until(lock, deadline) == std::cv_status::timeout && std::chrono::steady_clock::now() >= deadline) {
      leave();
      return std::unexpected(std::string("pool timed out while waiting for an open connection"));
    }
  }
}

std::unique_ptr<Lease::Conn> Pool::take_idle(std::chrono::steady_clock::time_point now) {
  while (!idle_.empty()) {
    // Returns go to the back of the list, so the front holds the connection that has been idle
    // longest.
    auto conn = std::move(idle_.front());
    idle_.pop_front();
    if (!expired(*conn, now) && alive(*conn)) return conn;
    --total_;  // closed by dropping it
  }
  return nullptr;
}

std::optional<Lease> Pool::try_acquire() {
  std::unique_lock lock(mutex_);
  // Taking a connection while others queue would jump ahead of them.
  if (!waiters_.empty()) return std::nullopt;
  if (auto conn = take_idle(std::chrono::steady_clock::now())) return Lease(shared_from_this(), std::move(conn));
  if (total_ >= pool_options_.max_connections) return std::nullopt;
  ++total_;
  lock.unlock();
  auto lease = open_counted();
  if (!lease) return std::nullopt;
  return std::move(*lease);
}

std::expected<Lease, std::string> Pool::open_counted() {
  auto conn = connect();
  if (!conn) {
    // Opening ran without the lock, so it is taken again to change the count; the wake-up lets a
    // waiter try the freed slot.
    std::lock_guard relock(mutex_);
    --total_;  // the slot counted for it is free again
    cv_.notify_all();
    return std::unexpected(conn.error());
  }
  return Lease(shared_from_this(), std::move(*conn));
}

void Pool::give_back(std::unique_ptr<Lease::Conn> conn) {
  std::lock_guard lock(mutex_);
  auto now = std::chrono::steady_clock::now();
  conn->returned = now;
  if (expired(*conn, now)) {
    --total_;
  } else {
    idle_.push_back(std::move(conn));
  }
  // Everyone is woken because only the front ticket can proceed, and waking a single thread might
  // pick another.
  cv_.notify_all();
}

size_t Pool::open_connections() const {
  std::lock_guard lock(mutex_);
  return total_;
}

std::expected<CachedStatement, core::SqlError> Lease::prepare(std::string_view sql) {
  if (auto cached = conn_->statements.take(sql))
    return CachedStatement(&conn_->statements, std::move(cached->first), std::move(cached->second));
  auto st = conn_->db.prepare(sql);
  if (!st) return std::unexpected(std::move(st.error()));
  return CachedStatement(&conn_->statements, std::string(sql), std::move(*st));
}

Lease::Lease(Lease&& o) noexcept : pool_(std::move(o.pool_)), conn_(std::move(o.conn_)) {}

Lease::~Lease() {
  // A moved-from lease holds null pointers and gives nothing back.
  if (pool_ && conn_) pool_->give_back(std::move(conn_));
}

std::expected<Transaction, std::string> Transaction::begin(Lease& lease) {
  // IMMEDIATE takes the write lock up front, so the busy handler waits for the desktop
  // instead of failing a read-then-write transaction halfway.
  if (auto r = lease->exec("BEGIN IMMEDIATE"); !r) return std::unexpected(sql_error_text(r.error()));
  // The transaction keeps a pointer to the lease, which must therefore stay in place and outlive
  // it.
  return Transaction(lease);
}

std::expected<void, std::string> Transaction::commit() {
  // Set before the attempt, so the destructor does not roll back again after a failed commit,
  // which is rolled back here.
  done_ = true;
  if (auto r = (*lease_)->exec("COMMIT"); !r) {
    (void)(*lease_)->exec("ROLLBACK");
    return std::unexpected(sql_error_text(r.error()));
  }
  return {};
}

Transaction::~Transaction() {
  if (!done_) (void)(*lease_)->exec("ROLLBACK");
}

}  // namespace zelk::mcp
