#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zelk::shell::detail {

// One message a page posts to the bridge: {"kind":"hello"}, or
// {"kind":"invoke","token":…,"cmd":…,"args":"<JSON text>"}. Read with the type of
// every member checked; who may send it (origin, token) is the bridge's to decide.
struct PageMessage {
  enum class Kind { Hello, Invoke };
  Kind kind = Kind::Hello;
  // Invoke only; an absent member reads as empty.
  std::string token;
  std::string command;
  std::string args_json;
};

// The refusal text for the page on failure: "invoke refused: malformed message" for
// what is not such an object, "invoke refused: `cmd` must be a string" for a member
// of the wrong type.
std::expected<PageMessage, std::string> read_page_message(std::string_view text);

// emit_to's target: a window label, or {kind, label} with kind Any, AnyLabel, Window,
// Webview or WebviewWindow. True when it names `label`; the reason when the target
// is neither form.
std::expected<bool, std::string> target_names(const nlohmann::json& target, std::string_view label);

}  // namespace zelk::shell::detail
