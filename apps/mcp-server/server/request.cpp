/*
 * Checks a parsed message against the JSON-RPC envelope and moves its method and params into a
 * Request. The first check that fails decides the refusal, and the body text is consulted only for
 * a numeric id.
 */
#include "server/request.hpp"

#include "transport/frames.hpp"
#include "util/member_text.hpp"

namespace zelk::mcp {
namespace {

using json = nlohmann::json;

Error invalid(std::string message) { return Error{std::move(message), ErrorKind::InvalidRequest, {}}; }

}  // namespace

std::expected<Request, Error> read_request(json message, std::string_view body) {
  if (message.is_array()) return std::unexpected(invalid("batch requests are not supported"));
  if (!message.is_object()) return std::unexpected(invalid("invalid request: a message must be a JSON object"));
  auto& members = message.get_ref<json::object_t&>();
  // The comparison is by type as well as value: the number 2.0 is not the string "2.0" and is
  // refused.
  if (auto it = members.find("jsonrpc"); it == members.end() || it->second != "2.0")
    return std::unexpected(invalid("invalid request: \"jsonrpc\" must be \"2.0\""));
  Request out;
  if (auto it = members.find("id"); it != members.end()) {
    const json& id = it->second;
    if (!id.is_string() && !id.is_number() && !id.is_null())
      return std::unexpected(invalid("invalid request: \"id\" must be a string, a number or null"));
    // A parsed number may have lost digits (a double) or its sign (-0): the text has neither.
    std::optional<std::string_view> sent;
    if (id.is_number()) sent = member_text(body, "id");
    out.id = sent ? std::string(*sent) : serialize(id);
  }
  // A missing or non-string method is not refused here: the name stays empty, and handle_request
  // answers it as method not found.
  if (auto it = members.find("method"); it != members.end() && it->second.is_string())
    out.method = std::move(it->second.get_ref<std::string&>());
  if (auto it = members.find("params"); it != members.end()) out.params = std::move(it->second);
  else out.params = json::object();
  return out;
}

}  // namespace zelk::mcp
