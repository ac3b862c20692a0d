#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zelk/core/sqlite.hpp"

namespace zelk::desktop::db {

struct Migration {
  int64_t version;
  std::string_view description;
  std::string_view sql;
  // SHA-384 of `sql` worked out when the program was built, so that start hashes nothing
  // (and leaves the crypto library's start-up alone); empty for migrations made at run
  // time, whose sum is taken then.
  std::span<const uint8_t> checksum{};
};

// The schema migrations, embedded at build time, in version order.
std::span<const Migration> embedded_migrations();

// SHA-384 of the migration text.
std::vector<uint8_t> migration_checksum(std::string_view sql);

struct MigrationReport {
  std::vector<int64_t> applied;  // versions applied by this run
  std::vector<int64_t> skipped;  // already recorded with the same checksum
};

// Applies, in version order and in one transaction, every migration not yet
// recorded in `_zelk_migrations`, recording each with its checksum. A recorded
// migration whose checksum differs, or one the program does not know, or a
// migration that fails, rolls everything back and returns the error.
std::expected<MigrationReport, std::string> migrate(core::SqliteDb& db, std::span<const Migration> migrations);

}  // namespace zelk::desktop::db
