#pragma once
// The server's one error type: what went wrong (a kind), a message and a chain of causes,
// outermost first after the message. Only the request handler turns a kind into a
// JSON-RPC code.
#include <string>
#include <utility>
#include <vector>

namespace zelk::mcp {

enum class ErrorKind {
  Tool,            // a tool refused or failed its call (the default)
  InvalidParams,   // arguments that do not fit the tool's record
  Database,        // the SQL layer
  Embedding,       // an embedding backend
  Config,          // mcp.toml and the start-up settings
  Io,              // reading or writing the standard streams, files
  Parse,           // a message that is not one acceptable JSON value
  InvalidRequest,  // a message of a form the server does not take (a batch)
  MethodNotFound,  // an unknown JSON-RPC method
  Internal,        // an unexpected fault caught at a boundary
};

struct Error {
  std::string message;
  ErrorKind kind = ErrorKind::Tool;
  std::vector<std::string> causes;

  static Error of(std::string msg, ErrorKind kind = ErrorKind::Internal) { return Error{std::move(msg), kind, {}}; }

  // Wraps this error under a new context message; the kind stays.
  Error context(std::string ctx) && {
    Error out{std::move(ctx), kind, {}};
    out.causes.reserve(causes.size() + 1);
    out.causes.push_back(std::move(message));
    for (auto& c : causes) out.causes.push_back(std::move(c));
    return out;
  }

  // The multi-line report printed after "Error: ".
  std::string report() const;
};

}  // namespace zelk::mcp
