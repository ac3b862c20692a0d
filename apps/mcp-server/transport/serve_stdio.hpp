#pragma once
#include "error.hpp"
#include "server/context.hpp"

#include <expected>

namespace zelk::mcp {

// Serves one client on the given descriptors until end of input (success), a frame that
// cannot be read or a reply that cannot be written (error).
std::expected<void, Error> serve_stdio(ServerContext ctx, int in_fd = 0, int out_fd = 1);

}  // namespace zelk::mcp
