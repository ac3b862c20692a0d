#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "zelk/core/sqlite.hpp"

namespace zelk::desktop::db {

// One bound parameter (?1, ?2, ... in list order). Holds views: build the list in
// the call expression so that the viewed values outlive the statement.
class SqlParam {
 public:
  SqlParam(std::nullptr_t) : v_(nullptr) {}                                   // NOLINT
  SqlParam(int64_t v) : v_(v) {}                                              // NOLINT
  SqlParam(int v) : v_(static_cast<int64_t>(v)) {}                            // NOLINT
  SqlParam(unsigned v) : v_(static_cast<int64_t>(v)) {}                       // NOLINT
  SqlParam(bool v) : v_(static_cast<int64_t>(v ? 1 : 0)) {}                   // NOLINT
  SqlParam(double v) : v_(v) {}                                               // NOLINT
  SqlParam(std::string_view v) : v_(v) {}                                     // NOLINT
  SqlParam(const std::string& v) : v_(std::string_view(v)) {}                 // NOLINT
  SqlParam(const char* v) : v_(std::string_view(v)) {}                        // NOLINT
  SqlParam(const std::vector<uint8_t>& v) : v_(std::span<const uint8_t>(v)) {}  // NOLINT
  SqlParam(std::span<const uint8_t> v) : v_(v) {}                             // NOLINT
  template <class T>
  SqlParam(const std::optional<T>& v) : SqlParam(nullptr) {  // NOLINT
    if (v) *this = SqlParam(*v);
  }

  std::expected<void, core::SqlError> bind_to(core::Statement& st, int idx) const;

 private:
  std::variant<std::nullptr_t, int64_t, double, std::string_view, std::span<const uint8_t>> v_;
};

using SqlParams = std::span<const SqlParam>;

// One column value of a fetched row.
using SqlValue = std::variant<std::nullptr_t, int64_t, double, std::string, std::vector<uint8_t>>;

// A fetched row. Accessors fail, as SqlError, on a NULL or a mismatched type
// (SQLite's own conversions are not applied: an integer column must hold an integer).
class Row {
 public:
  Row(std::vector<SqlValue> values, std::shared_ptr<const std::vector<std::string>> names)
      : values_(std::move(values)), names_(std::move(names)) {}

  std::size_t size() const { return values_.size(); }
  const SqlValue& at(std::size_t i) const { return values_.at(i); }
  bool is_null(std::size_t i) const { return std::holds_alternative<std::nullptr_t>(values_.at(i)); }
  const std::string& name(std::size_t i) const { return names_->at(i); }

  std::expected<int64_t, core::SqlError> int64(std::size_t i) const;
  std::expected<double, core::SqlError> real(std::size_t i) const;  // integers widen
  std::expected<std::string, core::SqlError> text(std::size_t i) const;
  std::expected<std::vector<uint8_t>, core::SqlError> blob(std::size_t i) const;  // text reads as its bytes
  std::expected<bool, core::SqlError> boolean(std::size_t i) const;              // integer 0 / non-zero
  std::expected<std::optional<int64_t>, core::SqlError> opt_int64(std::size_t i) const;
  std::expected<std::optional<std::string>, core::SqlError> opt_text(std::size_t i) const;
  std::expected<std::optional<std::vector<uint8_t>>, core::SqlError> opt_blob(std::size_t i) const;

 private:
  core::SqlError decode_error(std::size_t i, std::string_view expected) const;
  std::vector<SqlValue> values_;
  std::shared_ptr<const std::vector<std::string>> names_;
};

}  // namespace zelk::desktop::db
