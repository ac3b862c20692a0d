/*
 * Builds command errors by kind and turns them into text or JSON. The factory functions store a
 * kind and the bare message, plus a field name for validation errors. The prefix is added only
 * when display() runs, and to_json() combines that text with the machine-readable kind and
 * optional details. Callers should therefore pass messages without a prefix, or it appears twice.
 */
#include "ipc/command_error.hpp"

#include <fmt/format.h>

namespace zelk::desktop {

// These names go out as the JSON "kind" and differ from the display prefixes in places: Git is
// "git" here but "git2: " in display(), and GitHost is "git_host" here but "git host: " there.
std::string_view command_error_kind_text(CommandErrorKind kind) {
  switch (kind) {
    case CommandErrorKind::Io: return "io";
    case CommandErrorKind::Db: return "db";
    case CommandErrorKind::Shell: return "shell";
    case CommandErrorKind::Keyring: return "keyring";
    case CommandErrorKind::Git: return "git";
    case CommandErrorKind::GitHost: return "git_host";
    case CommandErrorKind::Http: return "http";
    case CommandErrorKind::TypeExport: return "type_export";
    case CommandErrorKind::NotImplemented: return "not_implemented";
    case CommandErrorKind::Validation: return "validation";
    case CommandErrorKind::MissingBinary: return "missing_binary";
    case CommandErrorKind::Internal: return "internal";
    case CommandErrorKind::Conflict: return "conflict";
    case CommandErrorKind::Core: return "core";
  }
  // Reached only by a value outside the listed enumerators.
  return "internal";
}

CommandError CommandError::io(std::string msg) { return {CommandErrorKind::Io, std::move(msg)}; }
CommandError CommandError::db(std::string msg) { return {CommandErrorKind::Db, std::move(msg)}; }
// Keeps just the message of the SQL error, so it reads the same as one built from a plain string.
CommandError CommandError::db(const core::SqlError& e) { return {CommandErrorKind::Db, e.message}; }
CommandError CommandError::shell(std::string msg) { return {CommandErrorKind::Shell, std::move(msg)}; }
CommandError CommandError::keyring(std::string msg) { return {CommandErrorKind::Keyring, std::move(msg)}; }
CommandError CommandError::git(std::string msg) { return {CommandErrorKind::Git, std::move(msg)}; }
CommandError CommandError::git_host(std::string msg) { return {CommandErrorKind::GitHost, std::move(msg)}; }
CommandError CommandError::http(std::string msg) { return {CommandErrorKind::Http, std::move(msg)}; }
CommandError CommandError::type_export(std::string msg) { return {CommandErrorKind::TypeExport, std::move(msg)}; }
CommandError CommandError::not_implemented(std::string what) {
  return {CommandErrorKind::NotImplemented, std::move(what)};
}
CommandError CommandError::validation(std::string field, std::string message) {
  // The message goes second and the field third, the reverse of the parameter order.
  return {CommandErrorKind::Validation, std::move(message), std::move(field)};
}
CommandError CommandError::missing_binary(std::string name) {
  // Only the name is stored; display() turns "git" into "missing binary on PATH: git".
  return {CommandErrorKind::MissingBinary, std::move(name)};
}
CommandError CommandError::internal(std::string msg) { return {CommandErrorKind::Internal, std::move(msg)}; }
CommandError CommandError::conflict(std::string msg) { return {CommandErrorKind::Conflict, std::move(msg)}; }
// Flattens the core error to its display text, so its structure can't be recovered from the
// result.
CommandError CommandError::from_core(const core::CoreError& e) { return {CommandErrorKind::Core, e.display()}; }

std::string CommandError::display() const {
  switch (kind_) {
    case CommandErrorKind::Io: return fmt::format("io: {}", text_);
    case CommandErrorKind::Db: return fmt::format("db: {}", text_);
    case CommandErrorKind::Shell: return fmt::format("shell: {}", text_);
    case CommandErrorKind::Keyring: return fmt::format("keyring: {}", text_);
    case CommandErrorKind::Git: return fmt::format("git2: {}", text_);
    case CommandErrorKind::GitHost: return fmt::format("git host: {}", text_);
    case CommandErrorKind::Http: return fmt::format("http: {}", text_);
    case CommandErrorKind::TypeExport: return fmt::format("type export: {}", text_);
    case CommandErrorKind::NotImplemented: return fmt::format("not implemented yet: {}", text_);
    // The only kind that uses field_: field "name" with text "empty" gives "validation failed on
    // `name`: empty".
    case CommandErrorKind::Validation: return fmt::format("validation failed on `{}`: {}", field_, text_);
    case CommandErrorKind::MissingBinary: return fmt::format("missing binary on PATH: {}", text_);
    case CommandErrorKind::Internal: return fmt::format("internal: {}", text_);
    case CommandErrorKind::Conflict: return fmt::format("conflict: {}", text_);
    case CommandErrorKind::Core: return fmt::format("core: {}", text_);
  }
  return text_;
}

nlohmann::ordered_json CommandError::to_json() const {
  nlohmann::ordered_json j;
  j["kind"] = command_error_kind_text(kind_);
  j["message"] = display();
  if (kind_ == CommandErrorKind::Validation) {
    // The nested pairs become a JSON object. Its message is the bare text, while the outer message
    // carries the prefix and field name, so a form can show "empty" beside the field "name".
    j["details"] = {{"field", field_}, {"message", text_}};
  } else {
    // Set explicitly so that the member is present for each kind.
    j["details"] = nullptr;
  }
  return j;
}

}  // namespace zelk::desktop
