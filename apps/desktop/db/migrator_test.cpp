/*
 * Runs `migrate` against a real SQLite file in a temporary directory and judges it by the returned
 * report, the error text and what the database holds afterwards. One test applies the embedded
 * schema twice, the others use small hand-made lists to reach the refusal and rollback paths.
 * Within a test the steps share one open database, so each `migrate` call depends on what the
 * earlier ones left recorded.
 */
#include "db/migrator.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <set>

#include "db/db_pool.hpp"
#include "zelk/testing/temp_dir.hpp"

namespace zelk::desktop::db {
namespace {

core::SqliteDb open_db(const std::filesystem::path& p) {
  return std::move(*core::SqliteDb::open(p.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
}

// Returns a set, so comparisons don't depend on the order in which SQLite lists its schema. The
// LIKE filter drops SQLite's own tables, such as `sqlite_sequence`, but keeps `_zelk_migrations`,
// which the expected sets must therefore name.
std::set<std::string> tables(core::SqliteDb& db) {
  std::set<std::string> out;
  auto st = db.prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
  while (*st->step()) out.insert(st->column_text(0));
  return out;
}

TEST(Migrator, AppliesTheSchemaOnceAndSkipsItAfterwards) {
  zelk::testing::TempDir dir;
  auto db = open_db(dir.path() / "db.sqlite");
  auto first = migrate(db, embedded_migrations());
  ASSERT_TRUE(first) << first.error();
  // A new embedded migration must extend this list and the skipped count below, and the table set
  // too if it creates or drops a table.
  EXPECT_EQ(first->applied, (std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
  EXPECT_EQ(tables(db), (std::set<std::string>{"_meta_extensions", "_zelk_migrations", "cost_record", "decision",
                                              "declared_resource", "journal_entry", "journal_undo", "posthog_queue",
                                              "project", "provider_config", "run", "settings", "squad", "sync_cursor",
                                              "sync_outbox", "task", "task_template"}));
  auto second = migrate(db, embedded_migrations());
  ASSERT_TRUE(second) << second.error();
  EXPECT_TRUE(second->applied.empty());
  EXPECT_EQ(second->skipped.size(), 13u);

  auto st = db.prepare("SELECT key, value FROM settings ORDER BY key");
  std::vector<std::pair<std::string, std::string>> seeds;
  while (*st->step()) seeds.emplace_back(st->column_text(0), st->column_text(1));
  // Values are stored as JSON text, so the string "en" keeps its quotes while null and false have
  // none. The comparison is exact: an additional seed row fails it as well.
  EXPECT_EQ(seeds, (std::vector<std::pair<std::string, std::string>>{{"lang", "\"en\""},
                                                                     {"last_active_project_id", "null"},
                                                                     {"mcp_server_state", "\"stopped\""},
                                                                     {"quick_mode_default", "false"},
                                                                     {"telemetry_opt_in", "false"},
                                                                     {"theme", "\"system\""}}));
  auto cs = db.prepare("SELECT checksum FROM _zelk_migrations WHERE version = 6");
  ASSERT_TRUE(*cs->step());
  // Versions start at 1 without gaps, so version 6 sits at index 5. The recorded blob is the raw
  // digest, 384 / 8 = 48 bytes, not hex text.
  EXPECT_EQ(cs->column_blob(0), migration_checksum(embedded_migrations()[5].sql));
  EXPECT_EQ(cs->column_blob(0).size(), 48u);
  // The sums worked out at build time are the ones the crypto library gives.
  for (const auto& m : embedded_migrations()) {
    // An embedded migration whose build-time sum was left empty fails here too, because the
    // computed side always has 48 bytes.
    EXPECT_EQ(std::vector<uint8_t>(m.checksum.begin(), m.checksum.end()), migration_checksum(m.sql)) << m.version;
  }
}

TEST(Migrator, RefusesAChangedOrUnknownAppliedMigration) {
  zelk::testing::TempDir dir;
  auto db = open_db(dir.path() / "db.sqlite");
  // These entries leave `checksum` empty, so their sums are taken from `sql` during the run.
  const Migration v1[] = {{1, "one", "CREATE TABLE a (x INTEGER);"}, {2, "two", "CREATE TABLE b (x INTEGER);"}};
  ASSERT_TRUE(migrate(db, v1));
  // Version and description stay the same and only the SQL differs, so the refusal can come from
  // nothing but the checksum.
  const Migration changed[] = {{1, "one", "CREATE TABLE a (x INTEGER, y INTEGER);"},
                               {2, "two", "CREATE TABLE b (x INTEGER);"}};
  auto r = migrate(db, changed);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "migration 1 was previously applied but has been modified");
  // The refused run above changed nothing, so versions 1 and 2 are still recorded with their first
  // text. Version 1 matches again here, which leaves the absent version 2 as the sole cause of the
  // error.
  const Migration fewer[] = {{1, "one", "CREATE TABLE a (x INTEGER);"}};
  r = migrate(db, fewer);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "migration 2 was previously applied but is missing in the resolved migrations");
}

TEST(Migrator, AFailingMigrationRollsBackWhole) {
  zelk::testing::TempDir dir;
  auto db = open_db(dir.path() / "db.sqlite");
  // Migration 2 fails only at its third statement: table b and the row in a already exist by then,
  // and a itself comes from migration 1 in the same transaction. This shows that both the finished
  // part of a migration and the whole migration before it are undone.
  const Migration ms[] = {{1, "ok", "CREATE TABLE a (x INTEGER);"},
                          {2, "half", "CREATE TABLE b (x INTEGER); INSERT INTO a VALUES (1); CREATE TABLE a (y);"},
                          {3, "after", "CREATE TABLE c (x INTEGER);"}};
  auto r = migrate(db, ms);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "while executing migration 2: table a already exists");
  // The bookkeeping table survives the rollback but must be empty, otherwise the next run would
  // skip migration 1 although its table is gone.
  EXPECT_EQ(tables(db), (std::set<std::string>{"_zelk_migrations"}));
  auto st = db.prepare("SELECT COUNT(*) FROM _zelk_migrations");
  ASSERT_TRUE(*st->step());
  EXPECT_EQ(st->column_int64(0), 0);

  // Once fixed, the next start applies all three; a later one adds only the new one.
  const Migration fixed[] = {ms[0], {2, "half", "CREATE TABLE b (x INTEGER);"}, ms[2]};
  // Version 2 now has different SQL, yet no checksum error arises, because the failed run recorded
  // no versions.
  auto again = migrate(db, fixed);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->applied, (std::vector<int64_t>{1, 2, 3}));
  const Migration more[] = {fixed[0], fixed[1], fixed[2], {4, "new", "CREATE TABLE d (x INTEGER);"}};
  auto upgrade = migrate(db, more);
  ASSERT_TRUE(upgrade) << upgrade.error();
  EXPECT_EQ(upgrade->applied, (std::vector<int64_t>{4}));
  EXPECT_EQ(upgrade->skipped, (std::vector<int64_t>{1, 2, 3}));
}

}  // namespace
}  // namespace zelk::desktop::db
