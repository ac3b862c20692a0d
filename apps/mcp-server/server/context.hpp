#pragma once
// The server's shared state, built once at start-up and lent to every tool call.
#include "config/channel.hpp"
#include "db/pool.hpp"
#include "embeddings/embedder.hpp"

#include <memory>

namespace zelk::mcp {

struct ServerContext {
  std::shared_ptr<Pool> db;
  std::shared_ptr<Embedder> embedder;
  ConfigChannel::Receiver config;
  bool vec_extension_ready = false;
};

}  // namespace zelk::mcp
