/*
 * Reads the state of a database that another program migrates: one function polls until the
 * settings table exists, the other reports whether the vector extension is recorded. Both borrow a
 * pooled connection.
 */
#include "db/schema.hpp"

#include "logging/log.hpp"

#include <sqlite3.h>

#include <thread>

namespace zelk::mcp {

std::expected<void, std::string> wait_for_schema(Pool& pool, std::chrono::milliseconds interval) {
  while (true) {
    {
      // Lease and statement end with this block, so no connection is held during the sleep.
      auto lease = pool.acquire();
      if (!lease) return std::unexpected(lease.error());
      auto stmt = (*lease)->prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'settings'");
      if (!stmt) return std::unexpected(sql_error_text(stmt.error()));
      auto row = stmt->step();
      if (!row) return std::unexpected(sql_error_text(row.error()));
      if (*row) return {};
    }
    log::info("zelk.mcp.db", "DB schema not yet initialised; waiting 5s for desktop migrator");
    std::this_thread::sleep_for(interval);
  }
}

bool check_vec_extension(Pool& pool) {
  auto lease = pool.acquire();
  if (!lease) return false;
  auto stmt = (*lease)->prepare("SELECT installed_at FROM _meta_extensions WHERE name = 'vec0'");
  // A missing table already fails at prepare and counts as not recorded.
  if (!stmt) return false;
  auto row = stmt->step();
  if (!row || !*row) return false;
  return sqlite3_column_type(stmt->raw(), 0) == SQLITE_INTEGER;
}

}  // namespace zelk::mcp
