/*
 * Wraps SQLite's C handles in move-only classes and returns failures as SqlError values through
 * std::expected. An opened SqliteDb prepares Statements; a caller binds parameters, steps, and
 * reads columns while step yields true.
 */
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace zelk::core {

struct SqlError {
  // The low byte is the primary code: 2067 & 0xff = 19, SQLITE_CONSTRAINT, so compare the whole
  // value to tell a unique violation from other constraints.
  int code = 0;  // SQLite's extended result code
  std::string message;
};

// A UNIQUE or PRIMARY KEY constraint refused the write.
bool is_unique_violation(const SqlError& e);

// A view that owns nothing; the separate type selects the blob overload, while character data goes
// to the text one.
struct Blob {
  std::span<const uint8_t> bytes;
};

class Statement {
 public:
  Statement(Statement&&) noexcept;
  Statement& operator=(Statement&&) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters are 1-based, as in ?1, ?2.
  std::expected<void, SqlError> bind(int idx, int64_t v);
  // Without this overload a plain int would be ambiguous between int64_t, bool and double.
  std::expected<void, SqlError> bind(int idx, int v) { return bind(idx, static_cast<int64_t>(v)); }
  std::expected<void, SqlError> bind(int idx, bool v) { return bind(idx, static_cast<int64_t>(v ? 1 : 0)); }
  std::expected<void, SqlError> bind(int idx, double v);
  std::expected<void, SqlError> bind(int idx, std::string_view v);
  std::expected<void, SqlError> bind(int idx, const std::string& v) { return bind(idx, std::string_view(v)); }
  // Keeps string literals from converting to bool, which overload resolution prefers to
  // string_view. `v` must not be null; pass nullptr itself to bind NULL.
  std::expected<void, SqlError> bind(int idx, const char* v) { return bind(idx, std::string_view(v)); }
  std::expected<void, SqlError> bind(int idx, Blob v);
  std::expected<void, SqlError> bind(int idx, std::nullptr_t);
  // The contained type picks the overload: an optional<bool> holding true binds 1, an empty one
  // binds NULL.
  template <class T>
  std::expected<void, SqlError> bind(int idx, const std::optional<T>& v) {
    if (!v) return bind(idx, nullptr);
    return bind(idx, *v);
  }

  // true while a row is available; false once the statement is done.
  std::expected<bool, SqlError> step();
  void reset();

  int column_count() const;
  std::string column_name(int col) const;
  bool column_is_null(int col) const;
  int64_t column_int64(int col) const;
  double column_double(int col) const;
  std::string column_text(int col) const;
  std::optional<std::string> column_optional_text(int col) const;
  std::optional<int64_t> column_optional_int64(int col) const;
  std::vector<uint8_t> column_blob(int col) const;

  sqlite3_stmt* raw() const { return stmt_; }

 private:
  friend class SqliteDb;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  SqlError error(int rc) const;
  // A bare pointer that does not keep the SqliteDb alive.
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

class SqliteDb {
 public:
  // flags: SQLITE_OPEN_* (read-write, create, URI ...).
  static std::expected<SqliteDb, SqlError> open(const std::string& path, int flags);

  SqliteDb(SqliteDb&&) noexcept;
  SqliteDb& operator=(SqliteDb&&) noexcept;
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;
  ~SqliteDb();

  // Runs one or more statements without results.
  std::expected<void, SqlError> exec(std::string_view sql);
  std::expected<Statement, SqlError> prepare(std::string_view sql);
  int64_t changes() const;
  sqlite3* raw() const { return db_; }

 private:
  // Private, so outside code gets a database only through open, where a failure arrives as an
  // SqlError.
  explicit SqliteDb(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

}  // namespace zelk::core
