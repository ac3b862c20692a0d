#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "zelk/core/error.hpp"
#include "zelk/core/sqlite.hpp"

namespace zelk::desktop {

// Variants in the order the front end knows them.
enum class CommandErrorKind {
  Io,
  Db,
  Shell,
  Keyring,
  Git,
  GitHost,
  Http,
  TypeExport,
  NotImplemented,
  Validation,
  MissingBinary,
  Internal,
  Conflict,
  Core,
};

// "io", "db", "shell", "keyring", "git", "git_host", "http", "type_export",
// "not_implemented", "validation", "missing_binary", "internal", "conflict", "core".
std::string_view command_error_kind_text(CommandErrorKind kind);

// The error of every IPC command. `text` is the wrapped reason (for Validation the
// message, for MissingBinary the binary's name); `display()` adds the kind's prefix.
class CommandError {
 public:
  static CommandError io(std::string msg);
  static CommandError db(std::string msg);
  static CommandError db(const core::SqlError& e);
  static CommandError shell(std::string msg);
  static CommandError keyring(std::string msg);
  static CommandError git(std::string msg);
  static CommandError git_host(std::string msg);
  static CommandError http(std::string msg);
  static CommandError type_export(std::string msg);
  static CommandError not_implemented(std::string what);
  static CommandError validation(std::string field, std::string message);
  static CommandError missing_binary(std::string name);
  static CommandError internal(std::string msg);
  static CommandError conflict(std::string msg);
  // Core holds the CoreError's display text.
  static CommandError from_core(const core::CoreError& e);

  // The SQL layer's text for a query that had to return a row and returned none.
  static constexpr std::string_view kRowNotFound =
      "no rows returned by a query that expected to return at least one row";
  static CommandError db_row_not_found() { return db(std::string(kRowNotFound)); }

  CommandErrorKind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  // Validation only (empty otherwise).
  const std::string& field() const { return field_; }

  // "validation failed on `{field}`: {message}", "db: {}", "missing binary on PATH: {}", ...
  std::string display() const;

  // {"kind", "message", "details"}; details {field, message} for Validation, else null.
  nlohmann::ordered_json to_json() const;

  bool operator==(const CommandError&) const = default;

 private:
  CommandError(CommandErrorKind kind, std::string text, std::string field = {})
      : kind_(kind), text_(std::move(text)), field_(std::move(field)) {}
  CommandErrorKind kind_;
  std::string text_;
  std::string field_;
};

}  // namespace zelk::desktop
