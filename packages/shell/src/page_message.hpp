#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <cstddef>

#include <nlohmann/json.hpp>

namespace zelk::shell::detail {

// Largest message the page may post (an invoke with its arguments).
inline constexpr std::size_t kMaxMessageBytes = 64u << 20;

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
// of the wrong type, "invoke refused: duplicate field `cmd`" for a repeated member
// (at any depth), "invoke refused: NUL byte at offset N" for a NUL anywhere.
std::expected<PageMessage, std::string> read_page_message(std::string_view text);

// emit_to's target: a window label, or {kind, label} with kind Any, AnyLabel, Window,
// Webview or WebviewWindow. True when it names `label`; the reason when the target
// is neither form.
std::expected<bool, std::string> target_names(const nlohmann::json& target, std::string_view label);

// An invoke's arguments (or a plugin's) as the page sent them: one JSON object read by the
// strict rule; otherwise "invalid args for command `{command}`: {why}".
std::expected<nlohmann::json, std::string> read_invoke_args(std::string_view command, std::string_view args_json);

}  // namespace zelk::shell::detail
