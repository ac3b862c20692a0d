#include "server/handler.hpp"

#include "tools/table.hpp"
#include "transport/frames.hpp"
#include "util/json_error.hpp"
#include "util/text_head.hpp"

namespace zelk::mcp {
namespace {

using json = nlohmann::json;

// How much of an unknown method's name the error quotes.
constexpr size_t kShownMethodChars = 200;

// {"id":…,"jsonrpc":"2.0","result": before a result written after it, and the closing brace.
std::string reply_head(std::string_view id, size_t room) {
  std::string out;
  out.reserve(room + id.size() + 48);
  out = "{\"id\":";
  out += id;
  out += ",\"jsonrpc\":\"2.0\",\"result\":";
  return out;
}

std::string success_reply(std::string_view id, std::string_view result) {
  std::string out = reply_head(id, result.size());
  out += result;
  out += '}';
  return out;
}

// The tool's value once as text: the text copy and the structured copy are the same bytes.
// Written straight into the reply, which is the one buffer of the call.
std::string tool_reply(std::string_view id, const json& value) {
  const std::string text = serialize(value);
  std::string out = reply_head(id, text.size() * 2 + 64);
  out += "{\"content\":[{\"text\":";
  append_json_string(out, text);
  out += ",\"type\":\"text\"}]";
  // Clients require structured content to be an object; arrays and null travel as text only.
  if (value.is_object()) {
    out += ",\"structuredContent\":";
    out += text;
  }
  out += "}}";
  return out;
}

}  // namespace

int rpc_code(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Parse: return -32700;
    case ErrorKind::InvalidRequest: return -32600;
    case ErrorKind::MethodNotFound: return -32601;
    // Kinds without a case of their own, such as Tool and Database, share the internal error code.
    default: return -32603;
  }
}

std::string error_reply(std::string_view id, const Error& error) {
  std::string out = "{\"error\":{\"code\":";
  out += std::to_string(rpc_code(error.kind));
  out += ",\"message\":";
  append_json_string(out, error.message);
  out += "},\"id\":";
  out += id;
  out += ",\"jsonrpc\":\"2.0\"}";
  return out;
}

const json& tools_list_result() {
  // Built on the first call and kept for the life of the process, so later changes to the table
  // would not show.
  static const json result = [] {
    json tools = json::array();
    for (const auto& t : kToolTable)
      tools.push_back({{"name", t.name}, {"description", t.description}, {"inputSchema", input_schema(t.params())}});
    return json{{"tools", std::move(tools)}};
  }();
  return result;
}

std::optional<std::string> handle_request(const ServerContext& ctx, Request request) {
  const std::optional<std::string>& id = request.id;
  try {
    const std::string& method = request.method;
    auto reply = [&](std::string_view result) -> std::optional<std::string> {
      if (!id) return std::nullopt;
      return success_reply(*id, result);
    };
    auto fail = [&](const Error& e) -> std::optional<std::string> {
      if (!id) return std::nullopt;
      return error_reply(*id, e);
    };

    if (method == "initialize") {
      static const std::string result = serialize({{"capabilities", {{"tools", json::object()}}},
                                                   {"protocolVersion", kProtocolVersion},
                                                   {"serverInfo", {{"name", kServerName}, {"version", kServerVersion}}}});
      return reply(result);
    }
    if (method == "ping") return reply("{}");
    if (method == "initialized" || method == "notifications/initialized") return std::nullopt;
    if (method == "tools/list") {
      static const std::string result = serialize(tools_list_result());
      return reply(result);
    }
    if (method == "tools/call") {
      std::string name;
      json arguments = json::object();
      if (json& params = request.params; params.is_object()) {
        auto& members = params.get_ref<json::object_t&>();
        if (auto it = members.find("name"); it != members.end() && it->second.is_string())
          name = std::move(it->second.get_ref<std::string&>());
        if (auto it = members.find("arguments"); it != members.end()) arguments = std::move(it->second);
      }
      auto out = dispatch_tool_call(ctx, name, std::move(arguments));
      if (!out) return fail(out.error());
      if (!id) return std::nullopt;
      return tool_reply(*id, *out);
    }
    // A name of megabytes is not sent back whole.
    return fail(Error{"method not found: " + text_head(method, kShownMethodChars), ErrorKind::MethodNotFound, {}});
  } catch (const std::exception& e) {
    if (!id) throw;  // nothing to answer: the caller logs the drop
    return error_reply(*id, Error{"internal error: " + json_error_text(e), ErrorKind::Internal, {}});
  }
}

}  // namespace zelk::mcp
