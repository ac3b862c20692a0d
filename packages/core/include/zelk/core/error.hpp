#pragma once

#include <expected>
#include <string>

namespace zelk::core {

enum class CoreErrorKind {
  Io,
  Database,
  Keychain,
  Http,
  Validation,
  MissingBinary,
  NotImplemented,
  Conflict,
  Provider,
  Git,
  Internal,
};

// The shared library's error. `message` carries the reason; `field` is set for
// validation errors, `provider` for provider errors; a missing binary keeps its
// name in `message`.
struct CoreError {
  CoreErrorKind kind = CoreErrorKind::Internal;
  std::string message;
  std::string field;
  std::string provider;

  static CoreError io(std::string msg);
  static CoreError database(std::string msg);
  static CoreError keychain(std::string msg);
  static CoreError http(std::string msg);
  static CoreError validation(std::string field, std::string msg);
  static CoreError missing_binary(std::string name);
  static CoreError not_implemented(std::string what);
  static CoreError conflict(std::string msg);
  static CoreError provider_error(std::string provider, std::string msg);
  static CoreError git(std::string msg);
  static CoreError internal(std::string msg);

  std::string display() const;
};

template <class T>
using CoreResult = std::expected<T, CoreError>;

}  // namespace zelk::core
