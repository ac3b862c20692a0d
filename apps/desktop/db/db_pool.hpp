#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/sql_param.hpp"
#include "zelk/core/sqlite.hpp"

namespace zelk::desktop::db {

using core::SqlError;

// Statements on one connection. Every value is bound as a numbered parameter.
class Connection {
 public:
  explicit Connection(core::SqliteDb db) : db_(std::move(db)) {}

  // Returns the number of rows changed.
  std::expected<int64_t, SqlError> execute(std::string_view sql, std::initializer_list<SqlParam> params = {});
  std::expected<int64_t, SqlError> execute(std::string_view sql, SqlParams params);
  std::expected<std::vector<Row>, SqlError> query(std::string_view sql, std::initializer_list<SqlParam> params = {});
  std::expected<std::vector<Row>, SqlError> query(std::string_view sql, SqlParams params);
  // At most one row.
  std::expected<std::optional<Row>, SqlError> query_optional(std::string_view sql,
                                                            std::initializer_list<SqlParam> params = {});
  std::expected<std::optional<Row>, SqlError> query_optional(std::string_view sql, SqlParams params);
  // Exactly one row; none is the row-not-found error (CommandError::kRowNotFound).
  std::expected<Row, SqlError> query_one(std::string_view sql, std::initializer_list<SqlParam> params = {});
  std::expected<Row, SqlError> query_one(std::string_view sql, SqlParams params);

  core::SqliteDb& raw() { return db_; }

 private:
  std::expected<std::vector<Row>, SqlError> run(std::string_view sql, SqlParams params, std::size_t max_rows);
  core::SqliteDb db_;
};

class DbPool;

// A connection borrowed from the pool; returned when dropped.
class Lease {
 public:
  Lease(Lease&&) noexcept;
  Lease& operator=(Lease&&) noexcept;
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  ~Lease();

  Connection& operator*() { return *conn_; }
  Connection* operator->() { return conn_.get(); }

 private:
  friend class DbPool;
  Lease(std::shared_ptr<DbPool> pool, std::unique_ptr<Connection> conn)
      : pool_(std::move(pool)), conn_(std::move(conn)) {}
  std::shared_ptr<DbPool> pool_;
  std::unique_ptr<Connection> conn_;
};

// A transaction on one borrowed connection; rolled back when dropped uncommitted.
class Transaction {
 public:
  Transaction(Transaction&& o) noexcept : lease_(std::move(o.lease_)), open_(std::exchange(o.open_, false)) {}
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction();

  Connection& conn() { return *lease_; }
  Connection* operator->() { return &*lease_; }
  std::expected<void, SqlError> commit();

 private:
  friend class DbPool;
  explicit Transaction(Lease lease) : lease_(std::move(lease)), open_(true) {}
  Lease lease_;
  bool open_ = false;
};

struct PoolOptions {
  std::size_t max_connections = 8;
  std::chrono::milliseconds acquire_timeout{30'000};
  std::chrono::milliseconds busy_timeout{5'000};
  bool create_if_missing = true;
};

// Connections on the desktop database file: WAL, foreign keys on, 5 s busy
// time-out on every connection. One connection per statement or transaction.
// A connection that SQLite opened read-only (the file was not writable then) is
// closed when it comes back instead of kept, so that writes work again once the
// file is writable.
class DbPool : public std::enable_shared_from_this<DbPool> {
 public:
  // Opens one connection right away so that a file that cannot be opened fails here.
  static std::expected<std::shared_ptr<DbPool>, SqlError> open(const std::filesystem::path& file,
                                                              PoolOptions options = {});

  std::expected<Lease, SqlError> acquire();

  // Single statements, each on a connection of its own for its duration.
  std::expected<int64_t, SqlError> execute(std::string_view sql, std::initializer_list<SqlParam> params = {});
  // Like execute, but a wait for another connection's lock ends as soon as
  // `give_up` is set (the program is quitting): the statement then fails as busy
  // instead of waiting out the busy time-out. A null flag waits as execute does.
  std::expected<int64_t, SqlError> execute(const std::atomic<bool>* give_up, std::string_view sql,
                                           std::initializer_list<SqlParam> params = {});
  std::expected<std::vector<Row>, SqlError> query(std::string_view sql, std::initializer_list<SqlParam> params = {});
  std::expected<std::optional<Row>, SqlError> query_optional(std::string_view sql,
                                                            std::initializer_list<SqlParam> params = {});
  std::expected<Row, SqlError> query_one(std::string_view sql, std::initializer_list<SqlParam> params = {});

  // BEGIN IMMEDIATE: takes the write lock up front, so that two writers wait on the
  // busy time-out instead of failing on lock upgrade.
  std::expected<Transaction, SqlError> begin();
  // The same, with the lock wait ending once `give_up` is set (see execute).
  std::expected<Transaction, SqlError> begin(const std::atomic<bool>* give_up);

  const std::filesystem::path& file() const { return file_; }

  // Use open().
  DbPool(std::filesystem::path file, PoolOptions options) : file_(std::move(file)), options_(options) {}

 private:
  friend class Lease;
  std::expected<std::unique_ptr<Connection>, SqlError> connect() const;
  void give_back(std::unique_ptr<Connection> conn);

  std::filesystem::path file_;
  PoolOptions options_;
  std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<std::unique_ptr<Connection>> idle_;
  std::size_t open_count_ = 0;
};

}  // namespace zelk::desktop::db
