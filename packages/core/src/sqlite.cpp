/*
 * Wraps the SQLite C API in two move-only owners, one for a connection and one for a prepared
 * statement, and returns failures as SqlError values. A caller opens a database, prepares a
 * statement, binds from index 1, steps, and reads columns from index 0 after each step that gives
 * true; reset() readies the statement for another run. Because sqlite3_close_v2 defers the real
 * close until the last statement is finalized, the two owners may be destroyed in either order.
 */
#include "zelk/core/sqlite.hpp"

#include <sqlite3.h>

#include <utility>

namespace zelk::core {

namespace {
// Call it right after the failing call, since SQLite keeps only the connection's latest error.
// Without a handle, `rc` is all there is to describe.
SqlError make_error(sqlite3* db, int rc) {
  const char* msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  return SqlError{db ? sqlite3_extended_errcode(db) : rc, msg ? msg : sqlite3_errstr(rc)};
}
}  // namespace

bool is_unique_violation(const SqlError& e) {
  // The text check also catches codes not listed here, such as SQLITE_CONSTRAINT_ROWID for a
  // repeated rowid.
  return e.code == SQLITE_CONSTRAINT_UNIQUE || e.code == SQLITE_CONSTRAINT_PRIMARYKEY ||
         e.message.find("UNIQUE constraint failed") != std::string::npos;
}

Statement::Statement(Statement&& o) noexcept
    : db_(std::exchange(o.db_, nullptr)), stmt_(std::exchange(o.stmt_, nullptr)) {}
Statement& Statement::operator=(Statement&& o) noexcept {
  if (this != &o) {
    if (stmt_) sqlite3_finalize(stmt_);
    db_ = std::exchange(o.db_, nullptr);
    stmt_ = std::exchange(o.stmt_, nullptr);
  }
  return *this;
}
Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

SqlError Statement::error(int rc) const { return make_error(db_, rc); }

// Returns from the enclosing bind(), so nothing placed after it there would run.
#define ZELK_BIND(call)                               \
  do {                                                \
    const int rc = (call);                            \
    if (rc != SQLITE_OK) return std::unexpected(error(rc)); \
    return {};                                        \
  } while (0)

std::expected<void, SqlError> Statement::bind(int idx, int64_t v) { ZELK_BIND(sqlite3_bind_int64(stmt_, idx, v)); }
std::expected<void, SqlError> Statement::bind(int idx, double v) { ZELK_BIND(sqlite3_bind_double(stmt_, idx, v)); }
std::expected<void, SqlError> Statement::bind(int idx, std::string_view v) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so `v` may go away before step().
  ZELK_BIND(sqlite3_bind_text64(stmt_, idx, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}
std::expected<void, SqlError> Statement::bind(int idx, Blob v) {
  ZELK_BIND(sqlite3_bind_blob64(stmt_, idx, v.bytes.data(), v.bytes.size(), SQLITE_TRANSIENT));
}
std::expected<void, SqlError> Statement::bind(int idx, std::nullptr_t) { ZELK_BIND(sqlite3_bind_null(stmt_, idx)); }
#undef ZELK_BIND

std::expected<bool, SqlError> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(error(rc));
}

void Statement::reset() {
  // Its result repeats the last step's failure, which step() already returned. Clearing then sets
  // each parameter to NULL, so values do not carry over to the next run.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }
std::string Statement::column_name(int col) const {
  const char* n = sqlite3_column_name(stmt_, col);
  return n ? n : "";
}
bool Statement::column_is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
int64_t Statement::column_int64(int col) const { return sqlite3_column_int64(stmt_, col); }
double Statement::column_double(int col) const { return sqlite3_column_double(stmt_, col); }
std::string Statement::column_text(int col) const {
  // Read the text before its length: the conversion to UTF-8 can change the byte count.
  const auto* p = sqlite3_column_text(stmt_, col);
  const int n = sqlite3_column_bytes(stmt_, col);
  return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}
std::optional<std::string> Statement::column_optional_text(int col) const {
  if (column_is_null(col)) return std::nullopt;
  return column_text(col);
}
std::optional<int64_t> Statement::column_optional_int64(int col) const {
  if (column_is_null(col)) return std::nullopt;
  return column_int64(col);
}
std::vector<uint8_t> Statement::column_blob(int col) const {
  const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, col));
  const int n = sqlite3_column_bytes(stmt_, col);
  // A zero-length blob also comes back as a null pointer, so NULL and empty both give an empty
  // vector.
  return p ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>();
}

std::expected<SqliteDb, SqlError> SqliteDb::open(const std::string& path, int flags) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still leaves a handle, which holds the message and needs closing; copy
    // first, then close.
    SqlError e = make_error(db, rc);
    sqlite3_close_v2(db);
    return std::unexpected(std::move(e));
  }
  sqlite3_extended_result_codes(db, 1);
  return SqliteDb(db);
}

SqliteDb::SqliteDb(SqliteDb&& o) noexcept : db_(std::exchange(o.db_, nullptr)) {}
SqliteDb& SqliteDb::operator=(SqliteDb&& o) noexcept {
  if (this != &o) {
    if (db_) sqlite3_close_v2(db_);
    db_ = std::exchange(o.db_, nullptr);
  }
  return *this;
}
SqliteDb::~SqliteDb() {
  if (db_) sqlite3_close_v2(db_);
}

std::expected<void, SqlError> SqliteDb::exec(std::string_view sql) {
  // sqlite3_exec needs a terminating NUL, which a string_view does not promise.
  const std::string text(sql);
  char* err = nullptr;
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    SqlError e{sqlite3_extended_errcode(db_), err ? err : sqlite3_errstr(rc)};
    sqlite3_free(err);
    return std::unexpected(std::move(e));
  }
  return {};
}

std::expected<Statement, SqlError> SqliteDb::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(make_error(db_, rc));
  // Blank or comment-only SQL compiles to SQLITE_OK with no statement.
  if (!stmt) return std::unexpected(SqlError{SQLITE_MISUSE, "empty statement"});
  return Statement(db_, stmt);
}

int64_t SqliteDb::changes() const { return sqlite3_changes64(db_); }

}  // namespace zelk::core
