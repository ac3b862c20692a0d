#pragma once
// Waiting for the desktop's schema and reading the vector-extension record.
#include "db/pool.hpp"

#include <chrono>
#include <expected>
#include <memory>
#include <string>

namespace zelk::mcp {

// Completes once the `settings` table exists; logs and sleeps `interval` between checks.
std::expected<void, std::string> wait_for_schema(Pool& pool,
                                                 std::chrono::milliseconds interval = std::chrono::seconds(5));

// True only when _meta_extensions records vec0 with a non-NULL integer installed_at.
bool check_vec_extension(Pool& pool);

}  // namespace zelk::mcp
