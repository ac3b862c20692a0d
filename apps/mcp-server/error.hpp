#pragma once
// An error with a message and a chain of causes, outermost first after the message.
#include <string>
#include <utility>
#include <vector>

namespace zelk::mcp {

struct Failure {
  std::string message;
  std::vector<std::string> causes;

  static Failure of(std::string msg) { return Failure{std::move(msg), {}}; }

  // Wraps this failure under a new context message.
  Failure context(std::string ctx) && {
    Failure out{std::move(ctx), {}};
    out.causes.reserve(causes.size() + 1);
    out.causes.push_back(std::move(message));
    for (auto& c : causes) out.causes.push_back(std::move(c));
    return out;
  }

  // The multi-line report printed after "Error: ".
  std::string report() const;
};

}  // namespace zelk::mcp
