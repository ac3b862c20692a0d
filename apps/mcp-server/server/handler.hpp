#pragma once
// Answers one JSON-RPC message: the MCP handshake, ping, tools/list and tools/call.
#include "error.hpp"
#include "server/context.hpp"
#include "server/request.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace zelk::mcp {

inline constexpr const char* kProtocolVersion = "2024-11-05";
inline constexpr const char* kServerName = "zelk-mcp-server";
inline constexpr const char* kServerVersion = "0.1.0";

// The JSON-RPC code of an error: the only place where kinds become codes.
int rpc_code(ErrorKind kind);

// The serialised reply, or nullopt when nothing is to be written (a notification, or a
// method that never replies). Takes the request over, so that arguments are read in
// place. An unexpected fault becomes a -32603 reply when the id is known.
std::optional<std::string> handle_request(const ServerContext& ctx, Request request);

// The serialised failure envelope {"error":{"code","message"},"id","jsonrpc"}; `id` is the
// id's JSON text ("null" when it is not known).
std::string error_reply(std::string_view id, const Error& error);

// The `tools/list` result: name, description and an input schema per tool.
const nlohmann::json& tools_list_result();

}  // namespace zelk::mcp
