#pragma once
// Answers one JSON-RPC message: the MCP handshake, ping, tools/list and tools/call.
#include "server/context.hpp"

#include <nlohmann/json.hpp>

#include <optional>

namespace zelk::mcp {

inline constexpr const char* kProtocolVersion = "2024-11-05";
inline constexpr const char* kServerName = "zelk-mcp-server";
inline constexpr const char* kServerVersion = "0.1.0";

// nullopt: nothing to write (a notification, or a method that never replies).
std::optional<nlohmann::json> handle_request(const ServerContext& ctx, const nlohmann::json& message);

nlohmann::json error_reply(const nlohmann::json& id, int code, std::string message);

// The `tools/list` result: name, description and an input schema per tool.
nlohmann::json tools_list_result();

}  // namespace zelk::mcp
