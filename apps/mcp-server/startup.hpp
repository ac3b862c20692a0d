#pragma once
// Program entry and the start-up sequence of zelk-mcp-server.
#include "error.hpp"

#include <boost/asio/thread_pool.hpp>

#include <expected>
#include <stop_token>

namespace zelk::mcp {

// Runs start-up on the calling thread, spawns the watcher on `runtime`, then serves stdio.
std::expected<void, Error> run_server(boost::asio::thread_pool& runtime, std::stop_token stop);

// Builds the runtime, runs run_server and returns the process exit status (0, 1 or 101).
int run_runtime();

}  // namespace zelk::mcp
