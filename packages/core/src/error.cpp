/*
 * Builds CoreError values through one factory per error kind and renders them as text. The
 * factories go through a shared helper that sets kind and message, and the validation and provider
 * ones then fill one extra field. The kind decides how display reads those fields, so a new kind
 * needs both a factory and a case in display.
 */
#include "zelk/core/error.hpp"

#include <fmt/format.h>

namespace zelk::core {
namespace {
// Leaves field and provider at their defaults.
CoreError make(CoreErrorKind kind, std::string msg) {
  CoreError e;
  e.kind = kind;
  e.message = std::move(msg);
  return e;
}
}  // namespace

CoreError CoreError::io(std::string msg) { return make(CoreErrorKind::Io, std::move(msg)); }
CoreError CoreError::database(std::string msg) { return make(CoreErrorKind::Database, std::move(msg)); }
CoreError CoreError::keychain(std::string msg) { return make(CoreErrorKind::Keychain, std::move(msg)); }
CoreError CoreError::http(std::string msg) { return make(CoreErrorKind::Http, std::move(msg)); }
CoreError CoreError::validation(std::string field, std::string msg) {
  CoreError e = make(CoreErrorKind::Validation, std::move(msg));
  e.field = std::move(field);
  return e;
}
// The message holds just the name, because display supplies the sentence around it: "git" becomes
// "required binary `git` not found on PATH".
CoreError CoreError::missing_binary(std::string name) {
  return make(CoreErrorKind::MissingBinary, std::move(name));
}
CoreError CoreError::not_implemented(std::string what) {
  return make(CoreErrorKind::NotImplemented, std::move(what));
}
CoreError CoreError::conflict(std::string msg) { return make(CoreErrorKind::Conflict, std::move(msg)); }
// With provider "p" and message "timeout", display gives "provider error (p): timeout".
CoreError CoreError::provider_error(std::string provider, std::string msg) {
  CoreError e = make(CoreErrorKind::Provider, std::move(msg));
  e.provider = std::move(provider);
  return e;
}
CoreError CoreError::git(std::string msg) { return make(CoreErrorKind::Git, std::move(msg)); }
CoreError CoreError::internal(std::string msg) { return make(CoreErrorKind::Internal, std::move(msg)); }

// There is no default label, so a compiler that checks enum switches can point out a kind without
// a case.
std::string CoreError::display() const {
  switch (kind) {
    case CoreErrorKind::Io: return fmt::format("io error: {}", message);
    case CoreErrorKind::Database: return fmt::format("database error: {}", message);
    case CoreErrorKind::Keychain: return fmt::format("keychain error: {}", message);
    case CoreErrorKind::Http: return fmt::format("http error: {}", message);
    case CoreErrorKind::Validation: return fmt::format("validation failed for {}: {}", field, message);
    case CoreErrorKind::MissingBinary: return fmt::format("required binary `{}` not found on PATH", message);
    case CoreErrorKind::NotImplemented: return fmt::format("not implemented: {}", message);
    case CoreErrorKind::Conflict: return fmt::format("conflict: {}", message);
    case CoreErrorKind::Provider: return fmt::format("provider error ({}): {}", provider, message);
    case CoreErrorKind::Git: return fmt::format("git error: {}", message);
    case CoreErrorKind::Internal: return fmt::format("internal error: {}", message);
  }
  // Reached only when kind holds a value outside the cases above; the bare message is returned.
  return message;
}

}  // namespace zelk::core
