#pragma once
// The JSON-RPC 2.0 envelope of one message, checked before anything in it is acted on.
#include "error.hpp"

#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zelk::mcp {

struct Request {
  std::string method;  // empty when absent or not a string
  // The id as it goes back into the reply, as JSON text: a number exactly as it was sent,
  // so that a client matching answers by id finds its own. Absent: a notification.
  std::optional<std::string> id;
  nlohmann::json params;  // an empty object when absent
};

// An object whose "jsonrpc" is the string "2.0" and whose id, when it has one, is a string,
// a number or null; anything else is refused (kind InvalidRequest), to be answered with id
// null. `body` is the text `message` was read from.
std::expected<Request, Error> read_request(nlohmann::json message, std::string_view body);

}  // namespace zelk::mcp
