/*
 * Brings a SQLite database up to a given list of migrations and keeps a table of the versions
 * already applied, each with a checksum of its text. The entry point creates that table, takes the
 * write lock, and hands over to a helper that compares the recorded rows with the list, runs what
 * is new and records it. The helper never ends the transaction itself; the entry point commits on
 * success and rolls back on error. Database errors become plain strings naming the step that
 * failed.
 */
#include "db/migrator.hpp"

#include <openssl/evp.h>

#include <fmt/format.h>

#include "zelk/core/time.hpp"

namespace zelk::desktop::db {

std::vector<uint8_t> migration_checksum(std::string_view sql) {
  // EVP_Digest writes straight into the buffer, so it must already hold the 48 bytes (384 bits) of
  // the digest.
  std::vector<uint8_t> out(48);
  unsigned int len = 0;
  EVP_Digest(sql.data(), sql.size(), out.data(), &len, EVP_sha384(), nullptr);
  out.resize(len);
  return out;
}

namespace {

constexpr std::string_view kCreateTable =
    "CREATE TABLE IF NOT EXISTS _zelk_migrations ("
    " version INTEGER PRIMARY KEY,"
    " description TEXT NOT NULL,"
    " installed_on INTEGER NOT NULL,"
    " success INTEGER NOT NULL,"
    " checksum BLOB NOT NULL,"
    " execution_time INTEGER NOT NULL)";

struct Applied {
  int64_t version;
  std::vector<uint8_t> checksum;
};

std::expected<std::vector<Applied>, std::string> read_applied(core::SqliteDb& db) {
  auto st = db.prepare("SELECT version, checksum FROM _zelk_migrations ORDER BY version");
  if (!st) return std::unexpected(st.error().message);
  std::vector<Applied> out;
  while (true) {
    // Two results are nested here: a missing outer value is a database error, a false inner one is
    // the end of the rows.
    auto row = st->step();
    if (!row) return std::unexpected(row.error().message);
    if (!*row) break;
    out.push_back(Applied{st->column_int64(0), st->column_blob(1)});
  }
  return out;
}

const Migration* find(std::span<const Migration> ms, int64_t version) {
  for (const auto& m : ms) {
    if (m.version == version) return &m;
  }
  return nullptr;
}

const Applied* find(const std::vector<Applied>& as, int64_t version) {
  for (const auto& a : as) {
    if (a.version == version) return &a;
  }
  return nullptr;
}

std::expected<void, std::string> record(core::SqliteDb& db, const Migration& m, const std::vector<uint8_t>& checksum,
                                       int64_t started) {
  // Success is written as a constant 1: a migration that fails is rolled back and leaves no row.
  auto st = db.prepare(
      "INSERT INTO _zelk_migrations (version, description, installed_on, success, checksum, execution_time) "
      "VALUES (?1, ?2, ?3, 1, ?4, ?5)");
  if (!st) return std::unexpected(st.error().message);
  // Read once so that both columns agree: started at 1000 and finished at 1040 stores 1040 and a
  // duration of 40.
  const auto finished = core::now_ms();
  // All five binds run while the list is built; the loop then returns the first error among them.
  for (auto b : {st->bind(1, m.version), st->bind(2, m.description), st->bind(3, finished),
                 st->bind(4, core::Blob{checksum}), st->bind(5, finished - started)}) {
    if (!b) return std::unexpected(b.error().message);
  }
  if (auto s = st->step(); !s) return std::unexpected(s.error().message);
  return {};
}

// Must run inside the caller's transaction, and the caller must roll back on error, because
// earlier migrations of the same run may already have been executed. Migrations run in the order
// given; nothing sorts them here.
std::expected<MigrationReport, std::string> apply_pending(core::SqliteDb& db, std::span<const Migration> migrations) {
  auto applied = read_applied(db);
  if (!applied) return std::unexpected(fmt::format("read applied migrations: {}", applied.error()));
  // Checked before anything runs: a database with versions 1 and 2 recorded is refused by a list
  // that holds only 1.
  for (const auto& a : *applied) {
    if (!find(migrations, a.version)) {
      return std::unexpected(
          fmt::format("migration {} was previously applied but is missing in the resolved migrations", a.version));
    }
  }
  MigrationReport report;
  for (const auto& m : migrations) {
    // A supplied checksum is used as it stands; the text is hashed only when none was given.
    const auto checksum = m.checksum.empty() ? migration_checksum(m.sql)
                                             : std::vector<uint8_t>(m.checksum.begin(), m.checksum.end());
    if (const auto* a = find(*applied, m.version)) {
      if (a->checksum != checksum) {
        return std::unexpected(fmt::format("migration {} was previously applied but has been modified", m.version));
      }
      report.skipped.push_back(m.version);
      continue;
    }
    const auto started = core::now_ms();
    // The text may hold several statements but must not begin or commit a transaction itself, as
    // that would break the one shared by all migrations.
    if (auto r = db.exec(m.sql); !r) {
      return std::unexpected(fmt::format("while executing migration {}: {}", m.version, r.error().message));
    }
    if (auto r = record(db, m, checksum, started); !r) {
      return std::unexpected(fmt::format("record migration {}: {}", m.version, r.error()));
    }
    report.applied.push_back(m.version);
  }
  return report;
}

}  // namespace

std::expected<MigrationReport, std::string> migrate(core::SqliteDb& db, std::span<const Migration> migrations) {
  // Runs before the transaction begins, so this table remains even when every migration is rolled
  // back.
  if (auto r = db.exec(kCreateTable); !r) {
    return std::unexpected(fmt::format("create migrations table: {}", r.error().message));
  }
  // All pending migrations commit together under the write lock: two programs
  // starting at once apply each migration once, and a reader of the same file
  // (the MCP server waits for `settings`) never sees half a schema.
  if (auto r = db.exec("BEGIN IMMEDIATE"); !r) {
    return std::unexpected(fmt::format("begin migrations: {}", r.error().message));
  }
  // The recorded versions are read only once the write lock is held, so another program cannot add
  // to them in between.
  auto report = apply_pending(db, migrations);
  if (!report) {
    (void)db.exec("ROLLBACK");
    return report;
  }
  // A failed commit can leave the transaction open, hence the rollback before the error is
  // returned.
  if (auto r = db.exec("COMMIT"); !r) {
    (void)db.exec("ROLLBACK");
    return std::unexpected(fmt::format("commit migrations: {}", r.error().message));
  }
  return report;
}

}  // namespace zelk::desktop::db
