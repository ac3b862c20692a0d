/*
 * Gives the tool bodies one way to reach the database and to report its faults. A body takes a
 * lease, prepares and binds a statement, steps it, and reads columns only while a step has
 * delivered a row. Failures from SQLite become errors of the Database kind, while a column that
 * does not decode gets a message with its index.
 */
#include "tools/support.hpp"

#include "zelk/core/ulid.hpp"
#include "zelk/core/utf8.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

namespace zelk::mcp::tools {

std::expected<void, Error> check_ulid(std::string_view field, std::string_view value) {
  if (core::Ulid::parse(value)) return {};
  return std::unexpected(Error{fmt::format("{} is not a ULID: {}", field, value)});
}

std::string quoted_list(const std::vector<std::string_view>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += fmt::format("{}\"{}\"", i ? ", " : "", items[i]);
  return out + "]";
}

std::expected<Lease, Error> lease(const ServerContext& ctx) {
  auto l = ctx.db->acquire();
  if (!l) return std::unexpected(Error{l.error(), ErrorKind::Database});
  return std::move(*l);
}

std::expected<CachedStatement, Error> prepare(Lease& lease, std::string_view sql) {
  auto st = lease.prepare(sql);
  if (!st) return std::unexpected(db_error(st.error()));
  return std::move(*st);
}

// True means a row is ready to be read, false that the statement has finished; callers use false
// for "not found" or as the end of a loop.
std::expected<bool, Error> step(core::Statement& st) {
  auto r = st.step();
  if (!r) return std::unexpected(db_error(r.error()));
  return *r;
}

namespace {

const char* storage_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "INTEGER";
    case SQLITE_FLOAT: return "REAL";
    case SQLITE_TEXT: return "TEXT";
    case SQLITE_BLOB: return "BLOB";
    default: return "NULL";
  }
}

std::expected<void, Error> expect_type(core::Statement& st, int col, int want) {
  // The storage class must be read before the value, because SQLite's column readers may convert
  // the value and leave its reported type undefined.
  int type = sqlite3_column_type(st.raw(), col);
  if (type == want) return {};
  if (type == SQLITE_NULL)
    return std::unexpected(Error{fmt::format("error occurred while decoding column {}: unexpected null", col)});
  return std::unexpected(Error{fmt::format("error occurred while decoding column {}: mismatched types; {} is not {}",
                                               col, storage_name(type), storage_name(want))});
}

}  // namespace

std::expected<std::string, Error> text_col(core::Statement& st, int col) {
  if (auto r = expect_type(st, col, SQLITE_TEXT); !r) return std::unexpected(r.error());
  std::string text = st.column_text(col);
  // Text columns become JSON strings and journal payloads: bytes that are not UTF-8 do not decode.
  if (auto fault = core::utf8::validate(text))
    return std::unexpected(Error{fmt::format("error occurred while decoding column {}: {}", col, fault->message())});
  return text;
}

std::expected<std::optional<std::string>, Error> opt_text_col(core::Statement& st, int col) {
  // Only NULL becomes an empty optional. A number or a blob in the column is still an error from
  // text_col.
  if (st.column_is_null(col)) return std::optional<std::string>();
  auto t = text_col(st, col);
  if (!t) return std::unexpected(t.error());
  return std::optional<std::string>(std::move(*t));
}

std::expected<int64_t, Error> int_col(core::Statement& st, int col) {
  // Without this check SQLite would convert quietly, for instance the text "abc" to 0.
  if (auto r = expect_type(st, col, SQLITE_INTEGER); !r) return std::unexpected(r.error());
  return st.column_int64(col);
}

}  // namespace zelk::mcp::tools
