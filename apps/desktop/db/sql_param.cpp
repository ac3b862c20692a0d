/*
 * Moves typed values across the SQLite boundary: parameters go into a prepared statement by their
 * variant type, and fetched columns come out through accessors that check the stored type. A
 * mismatch becomes an error naming the column, the expected type and the type found. The optional
 * accessors test for NULL first and pass everything else to the strict ones, so both follow the
 * same conversion rules.
 */
#include "db/sql_param.hpp"

#include <fmt/format.h>

namespace zelk::desktop::db {

std::expected<void, core::SqlError> SqlParam::bind_to(core::Statement& st, int idx) const {
  return std::visit(
      [&](const auto& v) -> std::expected<void, core::SqlError> {
        using V = std::decay_t<decltype(v)>;
        // Bytes are wrapped in Blob to select the blob overload of bind; the other alternatives
        // pass through unchanged.
        if constexpr (std::is_same_v<V, std::span<const uint8_t>>) {
          return st.bind(idx, core::Blob{v});
        } else {
          return st.bind(idx, v);
        }
      },
      v_);
}

namespace {
// The case numbers follow the order of the alternatives in SqlValue, so reordering that variant
// would silently mislabel types here.
const char* value_type_name(const SqlValue& v) {
  switch (v.index()) {
    case 0: return "NULL";
    case 1: return "INTEGER";
    case 2: return "REAL";
    case 3: return "TEXT";
    default: return "BLOB";
  }
}
}  // namespace

core::SqlError Row::decode_error(std::size_t i, std::string_view expected) const {
  // Falls back to the column number when there is no name for it, so column 3 is reported as "3".
  const std::string col = i < names_->size() ? (*names_)[i] : std::to_string(i);
  return core::SqlError{0, fmt::format("error occurred while decoding column \"{}\": expected {}, found {}", col,
                                       expected, value_type_name(values_.at(i)))};
}

// An index past the end of the row throws from at() instead of returning an error; the other
// accessors do the same.
std::expected<int64_t, core::SqlError> Row::int64(std::size_t i) const {
  if (const auto* v = std::get_if<int64_t>(&values_.at(i))) return *v;
  return std::unexpected(decode_error(i, "INTEGER"));
}

std::expected<double, core::SqlError> Row::real(std::size_t i) const {
  if (const auto* v = std::get_if<double>(&values_.at(i))) return *v;
  // An integer 2 reads as 2.0; beyond 2^53 a double can no longer hold every integer exactly.
  if (const auto* v = std::get_if<int64_t>(&values_.at(i))) return static_cast<double>(*v);
  return std::unexpected(decode_error(i, "REAL"));
}

std::expected<std::string, core::SqlError> Row::text(std::size_t i) const {
  if (const auto* v = std::get_if<std::string>(&values_.at(i))) return *v;
  return std::unexpected(decode_error(i, "TEXT"));
}

std::expected<std::vector<uint8_t>, core::SqlError> Row::blob(std::size_t i) const {
  if (const auto* v = std::get_if<std::vector<uint8_t>>(&values_.at(i))) return *v;
  if (const auto* v = std::get_if<std::string>(&values_.at(i))) return std::vector<uint8_t>(v->begin(), v->end());
  return std::unexpected(decode_error(i, "BLOB"));
}

std::expected<bool, core::SqlError> Row::boolean(std::size_t i) const {
  auto v = int64(i);
  // The error is built anew so that it says BOOLEAN was expected, not the INTEGER that int64 would
  // report.
  if (!v) return std::unexpected(decode_error(i, "BOOLEAN"));
  return *v != 0;
}

std::expected<std::optional<int64_t>, core::SqlError> Row::opt_int64(std::size_t i) const {
  // NULL is a success with an empty optional, whereas int64 would reject it as a mismatch.
  if (is_null(i)) return std::optional<int64_t>{};
  auto v = int64(i);
  if (!v) return std::unexpected(v.error());
  return std::optional<int64_t>(*v);
}

std::expected<std::optional<std::string>, core::SqlError> Row::opt_text(std::size_t i) const {
  // Only NULL gives an empty optional; an empty string comes back as a present, empty value.
  if (is_null(i)) return std::optional<std::string>{};
  auto v = text(i);
  if (!v) return std::unexpected(v.error());
  return std::optional<std::string>(std::move(*v));
}

std::expected<std::optional<std::vector<uint8_t>>, core::SqlError> Row::opt_blob(std::size_t i) const {
  if (is_null(i)) return std::optional<std::vector<uint8_t>>{};
  // Goes through blob, so a text column is accepted here too and yields its bytes.
  auto v = blob(i);
  if (!v) return std::unexpected(v.error());
  return std::optional<std::vector<uint8_t>>(std::move(*v));
}

}  // namespace zelk::desktop::db
