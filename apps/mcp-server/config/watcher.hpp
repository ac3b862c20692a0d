#pragma once
// Watches mcp.toml and republishes each successful reload on the configuration channel.
#include "config/channel.hpp"

#include <chrono>
#include <expected>
#include <stop_token>
#include <string>

namespace zelk::mcp {

inline constexpr size_t kWatchQueueCapacity = 8;

// Completes with an error when the watcher cannot be set up, with success when the
// configuration channel has no receiver left or `stop` is requested.
std::expected<void, std::string> watch_config(const std::string& path, ConfigChannel::Sender sender,
                                              std::stop_token stop,
                                              std::chrono::milliseconds settle = std::chrono::milliseconds(200));

}  // namespace zelk::mcp
