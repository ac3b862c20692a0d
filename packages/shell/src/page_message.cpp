/*
 * Turns text posted by a page into typed values and hands back a refusal text for what it does not
 * accept. An invoke is read in two steps: read_page_message checks the outer message and keeps
 * `args` as plain text, and read_invoke_args parses such a text for a named command. target_names
 * works on JSON that is already parsed. Nothing is kept between calls.
 */
#include "page_message.hpp"

#include <fmt/format.h>

#include "zelk/core/strict_json.hpp"

namespace zelk::shell::detail {
namespace {

using nlohmann::json;

constexpr std::string_view kMalformed = "invoke refused: malformed message";

// The member's text; empty when absent, an error naming it when it is not a string.
std::expected<std::string, std::string> text_member(const json& message, const char* key) {
  auto it = message.find(key);
  if (it == message.end()) return std::string();
  // A member that is present but null is refused too: {"token":null} fails here, while leaving
  // `token` out gives an empty string.
  if (!it->is_string()) return std::unexpected(fmt::format("invoke refused: `{}` must be a string", key));
  return it->get<std::string>();
}

}  // namespace

std::expected<PageMessage, std::string> read_page_message(std::string_view text) {
  auto parsed = core::parse_outside_json_sorted(text, {.max_bytes = kMaxMessageBytes});
  if (!parsed) {
    // The reader's own syntax errors quote the input; the others name only a repeated key.
    const auto& why = parsed.error();
    // nlohmann/json starts its exception texts with this prefix, which is all that tells a syntax
    // error from the errors that may be passed on.
    if (why.starts_with("[json.exception")) return std::unexpected(std::string(kMalformed));
    return std::unexpected(fmt::format("invoke refused: {}", why));
  }
  const json& message = *parsed;
  if (!message.is_object() || !message.contains("kind")) return std::unexpected(std::string(kMalformed));
  auto kind = text_member(message, "kind");
  if (!kind) return std::unexpected(kind.error());
  PageMessage out;
  if (*kind == "hello") {
    out.kind = PageMessage::Kind::Hello;
    return out;
  }
  if (*kind != "invoke") return std::unexpected(std::string(kMalformed));
  out.kind = PageMessage::Kind::Invoke;
  // The order decides which refusal is given when several members are wrong: with a `token` of 5
  // and a `cmd` of [], the text names `token`.
  for (auto [key, field] : {std::pair{"token", &out.token}, std::pair{"cmd", &out.command},
                            std::pair{"args", &out.args_json}}) {
    auto value = text_member(message, key);
    if (!value) return std::unexpected(value.error());
    *field = std::move(*value);
  }
  return out;
}

std::expected<bool, std::string> target_names(const json& target, std::string_view label) {
  constexpr std::string_view kForms = "expected a window label or {kind, label}";
  if (target.is_string()) return target.get_ref<const std::string&>() == label;
  if (!target.is_object()) return std::unexpected(std::string(kForms));
  auto kind = target.find("kind");
  if (kind == target.end() || !kind->is_string()) return std::unexpected(fmt::format("{}: `kind` must be a string", kForms));
  const auto& k = kind->get_ref<const std::string&>();
  if (k == "Any") return true;
  if (k == "AnyLabel" || k == "Window" || k == "Webview" || k == "WebviewWindow") {
    auto named = target.find("label");
    if (named == target.end() || !named->is_string()) {
      return std::unexpected(fmt::format("{}: `label` must be a string", kForms));
    }
    return named->get_ref<const std::string&>() == label;
  }
  // An unknown kind is a mismatch, not an error, and its `label` is not looked at.
  return false;
}

std::expected<json, std::string> read_invoke_args(std::string_view command, std::string_view args_json) {
  auto parsed = core::parse_outside_json_sorted(args_json, {.max_bytes = kMaxMessageBytes});
  // The reader's own syntax errors quote the input; they are told as "not an object".
  if (!parsed && !parsed.error().starts_with("[json.exception")) {
    return std::unexpected(fmt::format("invalid args for command `{}`: {}", command, parsed.error()));
  }
  // `!parsed` has to stand first, since an expected that holds an error must not be dereferenced.
  if (!parsed || !parsed->is_object()) {
    return std::unexpected(fmt::format("invalid args for command `{}`: the arguments must be a JSON object", command));
  }
  return std::move(*parsed);
}

}  // namespace zelk::shell::detail
