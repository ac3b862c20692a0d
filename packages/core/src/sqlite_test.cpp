/*
 * Takes one database file through open, bind, step, read back and refused writes, with later
 * checks relying on rows that earlier ones stored. The process id in the directory name keeps
 * parallel runs apart.
 */
#include "zelk/core/sqlite.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

using namespace zelk::core;

TEST(Sqlite, BindsStepsAndReportsErrors) {
  const auto dir = std::filesystem::temp_directory_path() / ("zelk-sqlite-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto db = SqliteDb::open((dir / "t.sqlite").string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  ASSERT_TRUE(db) << db.error().message;
  ASSERT_TRUE(db->exec("CREATE TABLE t (a INTEGER NOT NULL, b TEXT, c BLOB, d REAL)"));
  auto ins = db->prepare("INSERT INTO t (a, b, c, d) VALUES (?1, ?2, ?3, ?4)");
  ASSERT_TRUE(ins);
  const uint8_t bytes[] = {0, 1, 2, 255};
  ASSERT_TRUE(ins->bind(1, int64_t{42}));
  // An empty optional is stored as NULL, which column 1 of the SELECT reads back as nullopt.
  ASSERT_TRUE(ins->bind(2, std::optional<std::string>{}));
  ASSERT_TRUE(ins->bind(3, Blob{bytes}));
  ASSERT_TRUE(ins->bind(4, 0.5));
  ASSERT_EQ(ins->step(), false);
  EXPECT_EQ(db->changes(), 1);

  auto sel = db->prepare("SELECT a, b, c, d FROM t");
  ASSERT_TRUE(sel);
  ASSERT_EQ(sel->step(), true);
  EXPECT_EQ(sel->column_int64(0), 42);
  EXPECT_EQ(sel->column_optional_text(1), std::nullopt);
  EXPECT_EQ(sel->column_blob(2), (std::vector<uint8_t>{0, 1, 2, 255}));
  EXPECT_EQ(sel->column_double(3), 0.5);
  EXPECT_EQ(sel->step(), false);

  // Preparing succeeds because constraints are checked only when the statement runs. The failure
  // is a constraint error too, yet must not pass for a duplicate.
  auto bad = db->prepare("INSERT INTO t (a) VALUES (NULL)");
  ASSERT_TRUE(bad);
  auto r = bad->step();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, SQLITE_CONSTRAINT_NOTNULL);
  EXPECT_FALSE(is_unique_violation(r.error()));
  EXPECT_FALSE(db->prepare("SELEC nonsense"));

  // A second row under a unique or primary key is told apart from other refused writes.
  ASSERT_TRUE(db->exec("CREATE TABLE u (id TEXT PRIMARY KEY, path TEXT NOT NULL UNIQUE)"));
  ASSERT_TRUE(db->exec("INSERT INTO u VALUES ('1', '/a')"));
  // The first repeats the path and breaks UNIQUE; the second repeats the id and breaks PRIMARY
  // KEY. SQLite reports different extended codes for them.
  for (const char* again : {"INSERT INTO u VALUES ('2', '/a')", "INSERT INTO u VALUES ('1', '/b')"}) {
    auto twice = db->prepare(again);
    ASSERT_TRUE(twice);
    auto refused = twice->step();
    ASSERT_FALSE(refused) << again;
    EXPECT_TRUE(is_unique_violation(refused.error())) << again << ": " << refused.error().message;
  }
  std::filesystem::remove_all(dir);
}
