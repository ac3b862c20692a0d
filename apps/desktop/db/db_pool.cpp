/*
 * Lends SQLite connections to callers and runs statements on them, returning failures as SqlError
 * values. A DbPool call takes a Lease, works through the Connection inside it, and the Lease's
 * destructor hands that connection back for the next caller. A Transaction keeps its Lease until
 * it is dropped, so its statements share one connection. The idle list and the open count are
 * shared between threads and change only under the pool's mutex, while opening, closing and
 * running statements happen outside it. The pool has to be owned by a shared_ptr, as open()
 * arranges, because each Lease takes a share in it.
 */
#include "db/db_pool.hpp"
#include "zelk/core/try.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>


#include <thread>

#include <fmt/format.h>

namespace zelk::desktop::db {

namespace {

// Stands in for the connection's busy time-out while one statement runs: waits
// for the lock as long as the time-out would, unless the flag is set first.
class GiveUpWhenSet {
 public:
  // SQLite keeps the address of this object, so it must stay in place and outlive the statement. A
  // connection has a single busy handler, so this one displaces the time-out set in connect();
  // with a null flag nothing is replaced.
  GiveUpWhenSet(sqlite3* db, const std::atomic<bool>* give_up, std::chrono::milliseconds limit)
      : db_(db), give_up_(give_up), limit_(limit) {
    if (give_up_) sqlite3_busy_handler(db_, &GiveUpWhenSet::on_busy, this);
  }
  ~GiveUpWhenSet() {
    // Setting a time-out replaces the busy handler, so no pointer to this object stays behind on
    // the connection.
    if (give_up_) sqlite3_busy_timeout(db_, static_cast<int>(limit_.count()));
  }
  GiveUpWhenSet(const GiveUpWhenSet&) = delete;
  GiveUpWhenSet& operator=(const GiveUpWhenSet&) = delete;

 private:
  static int on_busy(void* arg, int attempts) {
    auto* self = static_cast<GiveUpWhenSet*>(arg);
    const auto now = std::chrono::steady_clock::now();
    // SQLite passes the number of earlier calls for the same lock wait, so 0 marks a new wait and
    // restarts the clock.
    if (attempts == 0) self->started_ = now;
    // Returning 0 makes SQLite stop waiting and report SQLITE_BUSY. The flag is read on each call,
    // so one set during a wait is noticed after the current sleep of 1 or 5 ms.
    if (self->give_up_->load() || now - self->started_ >= self->limit_) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(attempts < 10 ? 1 : 5));
    return 1;
  }

  sqlite3* db_;
  const std::atomic<bool>* give_up_;
  std::chrono::milliseconds limit_;
  std::chrono::steady_clock::time_point started_{};
};

constexpr std::string_view kRowNotFound = "no rows returned by a query that expected to return at least one row";

SqlValue read_column(const core::Statement& st, int col) {
  // SQLite types each value, not just the column, so one column can yield different alternatives
  // from row to row. NULL takes the default branch.
  switch (sqlite3_column_type(st.raw(), col)) {
    case SQLITE_INTEGER: return st.column_int64(col);
    case SQLITE_FLOAT: return st.column_double(col);
    case SQLITE_TEXT: return st.column_text(col);
    case SQLITE_BLOB: return st.column_blob(col);
    default: return nullptr;
  }
}
// SQLite creates a database with 0644 less the umask and gives its -wal and -shm
// files the database's own mode: making the main file 0600 first keeps all three
// private. Files of ours left readable by an older release are tightened. A file
// that cannot be opened here is left to SQLite, which reports it.
void make_private(const std::filesystem::path& file, bool create) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
  if (fd < 0) return;
  struct stat st{};
  // Only a regular file of the effective user with some group or other bit set is changed: 0644 &
  // 077 is 044, so the mode becomes 0644 & 0700 = 0600. A file already at 0600 gives 0 and is left
  // alone.
  if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0) {
    (void)::fchmod(fd, st.st_mode & 0700);
  }
  ::close(fd);
}

}  // namespace

// The statement methods differ in max_rows: 0 for execute, 1 for query_optional, the largest
// size_t for query. An error while stepping discards the rows gathered so far.
std::expected<std::vector<Row>, SqlError> Connection::run(std::string_view sql, SqlParams params,
                                                          std::size_t max_rows) {
  auto st = db_.prepare(sql);
  if (!st) return std::unexpected(st.error());
  for (std::size_t i = 0; i < params.size(); ++i) {
    // SQLite numbers parameters from 1, so params[0] fills ?1.
    ZELK_TRY(params[i].bind_to(*st, static_cast<int>(i + 1)));
  }
  std::vector<Row> rows;
  std::shared_ptr<std::vector<std::string>> names;
  while (true) {
    auto step = st->step();
    if (!step) return std::unexpected(step.error());
    if (!*step) break;
    if (rows.size() >= max_rows) continue;  // drain so that writes with RETURNING complete
    // The names are collected once, at the first row kept, and shared by all rows of the result.
    if (!names) {
      names = std::make_shared<std::vector<std::string>>();
      for (int c = 0; c < st->column_count(); ++c) names->push_back(st->column_name(c));
    }
    std::vector<SqlValue> values;
    values.reserve(names->size());
    for (int c = 0; c < st->column_count(); ++c) values.push_back(read_column(*st, c));
    rows.emplace_back(std::move(values), names);
  }
  return rows;
}

std::expected<int64_t, SqlError> Connection::execute(std::string_view sql, std::initializer_list<SqlParam> params) {
  return execute(sql, SqlParams(params.begin(), params.size()));
}
std::expected<int64_t, SqlError> Connection::execute(std::string_view sql, SqlParams params) {
  auto r = run(sql, params, 0);
  if (!r) return std::unexpected(r.error());
  return db_.changes();
}
std::expected<std::vector<Row>, SqlError> Connection::query(std::string_view sql,
                                                            std::initializer_list<SqlParam> params) {
  return query(sql, SqlParams(params.begin(), params.size()));
}
std::expected<std::vector<Row>, SqlError> Connection::query(std::string_view sql, SqlParams params) {
  return run(sql, params, static_cast<std::size_t>(-1));
}
std::expected<std::optional<Row>, SqlError> Connection::query_optional(std::string_view sql,
                                                                      std::initializer_list<SqlParam> params) {
  return query_optional(sql, SqlParams(params.begin(), params.size()));
}
std::expected<std::optional<Row>, SqlError> Connection::query_optional(std::string_view sql, SqlParams params) {
  // The limit of 1 keeps the first row and steps past the rest, so several matches are not an
  // error, here or in query_one.
  auto r = run(sql, params, 1);
  if (!r) return std::unexpected(r.error());
  if (r->empty()) return std::optional<Row>{};
  return std::optional<Row>(std::move(r->front()));
}
std::expected<Row, SqlError> Connection::query_one(std::string_view sql, std::initializer_list<SqlParam> params) {
  return query_one(sql, SqlParams(params.begin(), params.size()));
}
std::expected<Row, SqlError> Connection::query_one(std::string_view sql, SqlParams params) {
  auto r = query_optional(sql, params);
  if (!r) return std::unexpected(r.error());
  if (!*r) return std::unexpected(SqlError{SQLITE_NOTFOUND, std::string(kRowNotFound)});
  return std::move(**r);
}

Lease::Lease(Lease&& o) noexcept = default;
Lease& Lease::operator=(Lease&& o) noexcept {
  if (this != &o) {
    // The connection held so far goes back first; merely overwriting conn_ would close it while
    // the pool still counted it as open.
    if (pool_ && conn_) pool_->give_back(std::move(conn_));
    pool_ = std::move(o.pool_);
    conn_ = std::move(o.conn_);
  }
  return *this;
}
Lease::~Lease() {
  // A moved-from lease holds null pointers and returns nothing, so a connection goes back once.
  // pool_ is released after this body, so the pool lives through the call even if this was its
  // last owner.
  if (pool_ && conn_) pool_->give_back(std::move(conn_));
}

Transaction::~Transaction() {
  // Runs before lease_ is destroyed, while the connection is still borrowed. A moved-from
  // Transaction has open_ false and must skip this, since its lease is empty.
  if (open_) (void)lease_->raw().exec("ROLLBACK");
}

std::expected<void, SqlError> Transaction::commit() {
  if (!open_) return std::unexpected(SqlError{SQLITE_MISUSE, "transaction already finished"});
  auto r = lease_->raw().exec("COMMIT");
  if (!r) return r;  // still open: the destructor rolls back
  open_ = false;
  return {};
}

std::expected<std::shared_ptr<DbPool>, SqlError> DbPool::open(const std::filesystem::path& file,
                                                              PoolOptions options) {
  make_private(file, options.create_if_missing);
  for (const char* suffix : {"-wal", "-shm"}) make_private(file.string() + suffix, false);
  auto pool = std::make_shared<DbPool>(file, options);
  auto first = pool->connect();
  if (!first) return std::unexpected(first.error());
  {
    std::lock_guard lock(pool->mutex_);
    // The connection opened as a check is kept, counted and idle, so the first acquire reuses it.
    pool->open_count_ = 1;
    pool->idle_.push_back(std::move(*first));
  }
  return pool;
}

std::expected<std::unique_ptr<Connection>, SqlError> DbPool::connect() const {
  // NOMUTEX turns off SQLite's own locking per connection, so only one thread at a time may use
  // it; handing it out through a single-owner Lease keeps to that.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
  if (options_.create_if_missing) flags |= SQLITE_OPEN_CREATE;
  auto db = core::SqliteDb::open(file_.string(), flags);
  if (!db) return std::unexpected(db.error());
  sqlite3_busy_timeout(db->raw(), static_cast<int>(options_.busy_timeout.count()));
  const std::string pragmas = fmt::format(
      "PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON; PRAGMA synchronous = NORMAL; "
      "PRAGMA busy_timeout = {};",
      options_.busy_timeout.count());
  ZELK_TRY(db->exec(pragmas));
  return std::make_unique<Connection>(std::move(*db));
}

std::expected<Lease, SqlError> DbPool::acquire() {
  std::unique_lock lock(mutex_);
  // Fixed once, so a wake-up that finds the connection already taken by another caller does not
  // extend the total wait.
  const auto deadline = std::chrono::steady_clock::now() + options_.acquire_timeout;
  while (idle_.empty() && open_count_ >= options_.max_connections) {
    if (returned_.wait_until(lock, deadline) == std::cv_status::timeout && idle_.empty() &&
        open_count_ >= options_.max_connections) {
      return std::unexpected(SqlError{SQLITE_BUSY, "pool timed out while waiting for an open connection"});
    }
  }
  if (!idle_.empty()) {
    auto conn = std::move(idle_.back());
    idle_.pop_back();
    return Lease(shared_from_this(), std::move(conn));
  }
  // Reserves the slot before the mutex is released; otherwise several callers could pass the limit
  // check together while each was still connecting.
  ++open_count_;
  lock.unlock();
  auto conn = connect();
  if (!conn) {
    // Gives the reserved slot back and wakes a waiter, which may now try to open a connection
    // itself.
    std::lock_guard relock(mutex_);
    --open_count_;
    returned_.notify_one();
    return std::unexpected(conn.error());
  }
  return Lease(shared_from_this(), std::move(*conn));
}

void DbPool::give_back(std::unique_ptr<Connection> conn) {
  // A connection never goes back inside a transaction.
  if (!sqlite3_get_autocommit(conn->raw().raw())) (void)conn->raw().exec("ROLLBACK");
  // Read-only for as long as it lives, even once the file is writable: the next
  // use opens a fresh one instead.
  const bool read_only = sqlite3_db_readonly(conn->raw().raw(), "main") == 1;
  // Closed before the mutex is taken, so other callers do not wait for it.
  if (read_only) conn.reset();
  std::lock_guard lock(mutex_);
  if (read_only) {
    // With the count lowered and nothing added to idle_, a waiter finds room to open: at a limit
    // of 8, the count falls from 8 to 7.
    --open_count_;
  } else {
    idle_.push_back(std::move(conn));
  }
  returned_.notify_one();
}

std::expected<int64_t, SqlError> DbPool::execute(std::string_view sql, std::initializer_list<SqlParam> params) {
  auto lease = acquire();
  if (!lease) return std::unexpected(lease.error());
  // The lease ends with this call, so two calls in a row may run on different connections;
  // statements that belong together need begin() or a lease of their own.
  return (*lease)->execute(sql, SqlParams(params.begin(), params.size()));
}
std::expected<int64_t, SqlError> DbPool::execute(const std::atomic<bool>* give_up, std::string_view sql,
                                                 std::initializer_list<SqlParam> params) {
  auto lease = acquire();
  if (!lease) return std::unexpected(lease.error());
  // Declared after the lease and so destroyed before it: the time-out is restored before the
  // connection goes back to the pool.
  GiveUpWhenSet waits((*lease)->raw().raw(), give_up, options_.busy_timeout);
  return (*lease)->execute(sql, SqlParams(params.begin(), params.size()));
}
std::expected<std::vector<Row>, SqlError> DbPool::query(std::string_view sql,
                                                        std::initializer_list<SqlParam> params) {
  auto lease = acquire();
  if (!lease) return std::unexpected(lease.error());
  return (*lease)->query(sql, SqlParams(params.begin(), params.size()));
}
std::expected<std::optional<Row>, SqlError> DbPool::query_optional(std::string_view sql,
                                                                  std::initializer_list<SqlParam> params) {
  auto lease = acquire();
  if (!lease) return std::unexpected(lease.error());
  return (*lease)->query_optional(sql, SqlParams(params.begin(), params.size()));
}
std::expected<Row, SqlError> DbPool::query_one(std::string_view sql, std::initializer_list<SqlParam> params) {
  auto lease = acquire();
  if (!lease) return std::unexpected(lease.error());
  return (*lease)->query_one(sql, SqlParams(params.begin(), params.size()));
}

std::expected<Transaction, SqlError> DbPool::begin() { return begin(nullptr); }

std::expected<Transaction, SqlError> DbPool::begin(const std::atomic<bool>* give_up) {
  auto lease = acquire();
  if (!lease) return std::unexpected(lease.error());
  {
    // Only taking the write lock waits; inside the transaction nothing does.
    GiveUpWhenSet waits((*lease)->raw().raw(), give_up, options_.busy_timeout);
    // On failure the lease returns the connection. On success the block ends first, so statements
    // inside the transaction run under the ordinary time-out again.
    ZELK_TRY((*lease)->raw().exec("BEGIN IMMEDIATE"));
  }
  return Transaction(std::move(*lease));
}

}  // namespace zelk::desktop::db
