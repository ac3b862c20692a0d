#include "server/handler.hpp"

#include "tools/table.hpp"
#include "transport/frames.hpp"

namespace zelk::mcp {

using json = nlohmann::json;

json error_reply(const json& id, int code, std::string message) {
  return json{{"error", {{"code", code}, {"message", std::move(message)}}}, {"id", id}, {"jsonrpc", "2.0"}};
}

json tools_list_result() {
  json tools = json::array();
  for (const auto& t : kToolTable) {
    tools.push_back(
        {{"name", t.name}, {"description", t.description}, {"inputSchema", input_schema(t.params())}});
  }
  return json{{"tools", std::move(tools)}};
}

std::optional<json> handle_request(const ServerContext& ctx, const json& msg) {
  std::string method;
  std::optional<json> id;
  json params = json::object();
  if (msg.is_object()) {
    if (auto it = msg.find("method"); it != msg.end() && it->is_string()) method = it->get<std::string>();
    if (auto it = msg.find("id"); it != msg.end()) id = *it;
    if (auto it = msg.find("params"); it != msg.end()) params = *it;
  }
  auto reply = [&](json result) -> std::optional<json> {
    if (!id) return std::nullopt;
    return json{{"id", *id}, {"jsonrpc", "2.0"}, {"result", std::move(result)}};
  };
  auto fail = [&](int code, std::string message) -> std::optional<json> {
    if (!id) return std::nullopt;
    return error_reply(*id, code, std::move(message));
  };

  if (method == "initialize") {
    return reply({{"capabilities", {{"tools", json::object()}}},
                  {"protocolVersion", kProtocolVersion},
                  {"serverInfo", {{"name", kServerName}, {"version", kServerVersion}}}});
  }
  if (method == "ping") return reply(json::object());
  if (method == "initialized" || method == "notifications/initialized") return std::nullopt;
  if (method == "tools/list") return reply(tools_list_result());
  if (method == "tools/call") {
    std::string name;
    json arguments = json::object();
    if (params.is_object()) {
      if (auto it = params.find("name"); it != params.end() && it->is_string()) name = it->get<std::string>();
      if (auto it = params.find("arguments"); it != params.end()) arguments = *it;
    }
    auto out = dispatch_tool_call(ctx, name, arguments);
    if (!out) return fail(-32603, out.error().message);
    json result{{"content", json::array({{{"text", serialize(*out)}, {"type", "text"}}})}};
    // Clients require structured content to be an object; arrays and null travel as text only.
    if (out->is_object()) result["structuredContent"] = *out;
    return reply(std::move(result));
  }
  return fail(-32601, "method not found: " + method);
}

}  // namespace zelk::mcp
