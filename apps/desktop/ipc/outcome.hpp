#pragma once

#include <expected>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "ipc/arg_error.hpp"
#include "ipc/command_error.hpp"

namespace zelk::desktop {

// Why a call failed, in the shape the page receives it: a CommandError object, a
// plain text (argument refusals, unknown commands), or an object of another
// vocabulary (the cloud API-key commands answer {code, message}).
class CommandRejection {
 public:
  CommandRejection(CommandError e) : value_(std::move(e)) {}  // NOLINT: implicit on purpose
  CommandRejection(const ArgError& e) : value_(e.text()) {}   // NOLINT
  static CommandRejection plain(std::string text) { return CommandRejection(std::move(text)); }
  static CommandRejection object(nlohmann::ordered_json value) { return CommandRejection(Object{std::move(value)}); }

  const CommandError* command_error() const { return std::get_if<CommandError>(&value_); }
  const std::string* plain_text() const { return std::get_if<std::string>(&value_); }

  // The CommandError object, the text as a JSON string, or the other object.
  nlohmann::ordered_json to_json() const {
    if (const auto* e = command_error()) return e->to_json();
    if (const auto* t = plain_text()) return nlohmann::ordered_json(*t);
    return std::get<Object>(value_).value;
  }

 private:
  struct Object {
    nlohmann::ordered_json value;
  };
  explicit CommandRejection(std::string text) : value_(std::move(text)) {}
  explicit CommandRejection(Object o) : value_(std::move(o)) {}
  std::variant<CommandError, std::string, Object> value_;
};

// A command's answer: its JSON result (null for none), or the rejection.
using CommandOutcome = std::expected<nlohmann::ordered_json, CommandRejection>;

}  // namespace zelk::desktop
