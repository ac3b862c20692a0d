/*
 * Exercises the connection pool, the schema checks and the statement cache on real database files
 * in temporary directories. Most pool tests create a file, open a pool on it and look at what a
 * lease delivers, while timing tests use short time-outs and a second thread to show who waits and
 * when they wake. The last two tests follow prepared statements through reuse and eviction.
 */
#include "db/pool.hpp"
#include "db/schema.hpp"

#include "fixtures.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <future>
#include <thread>

namespace zelk::mcp {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

std::shared_ptr<Pool> open_pool(const std::string& path, PoolOptions po = {}) {
  auto o = parse_connect_url("sqlite://" + path);
  EXPECT_TRUE(o) << o.error();
  auto p = Pool::open(*o, po);
  EXPECT_TRUE(p) << p.error();
  // Expectations do not stop a helper, so a failed open is reported above and then gives a null
  // pool.
  return p ? *p : nullptr;
}

}  // namespace

TEST(SharedDb, ConnectionUrlOptions) {
  auto plain = parse_connect_url("sqlite:///home/u/db%20file.sqlite");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->filename, "/home/u/db file.sqlite");
  EXPECT_EQ(plain->mode, "rw");
  auto rwc = parse_connect_url("sqlite:///tmp/x.sqlite?mode=rwc&cache=shared");
  ASSERT_TRUE(rwc);
  EXPECT_EQ(rwc->mode, "rwc");
  EXPECT_EQ(parse_connect_url("sqlite:///tmp/x?foo=1").error(),
            "unknown query parameter `foo` while parsing connection URL");
  EXPECT_FALSE(parse_connect_url("sqlite:///tmp/x?mode=wat"));
  // The escape %ff decodes to a single byte that is not valid UTF-8, so the name is refused.
  EXPECT_FALSE(parse_connect_url("sqlite:///tmp/%ff"));
}

TEST(SharedDb, NeverCreatesTheFileUnlessAsked) {
  TempDir dir;
  std::string path = dir.file("db.sqlite");
  auto o = parse_connect_url("sqlite://" + path);
  auto p = Pool::open(*o);
  ASSERT_FALSE(p);
  // Code 14 is SQLITE_CANTOPEN: the default mode rw does not create a missing file.
  EXPECT_EQ(p.error(), "error returned from database: (code: 14) unable to open database file");
  EXPECT_FALSE(std::filesystem::exists(path));
  auto created = Pool::open(*parse_connect_url("sqlite://" + path + "?mode=rwc"));
  ASSERT_TRUE(created) << created.error();
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(SharedDb, ConnectionSettingsApply) {
  TempDir dir;
  std::string path = dir.file("db.sqlite");
  testing::create_migrated_db(path);
  auto pool = open_pool(path);
  auto lease = pool->acquire();
  ASSERT_TRUE(lease);
  auto check = [&](const char* pragma) {
    auto st = (*lease)->prepare(pragma);
    EXPECT_TRUE(st);
    EXPECT_TRUE(st->step().value());
    return st->column_text(0);
  };
  EXPECT_EQ(check("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(check("PRAGMA foreign_keys"), "1");
  // SQLite reports NORMAL as 1.
  EXPECT_EQ(check("PRAGMA synchronous"), "1");
  EXPECT_EQ(check("PRAGMA busy_timeout"), "5000");
}

TEST(SharedDb, AFifthCallerWaitsForAConnection) {
  TempDir dir;
  std::string path = dir.file("db.sqlite");
  testing::create_migrated_db(path);
  PoolOptions po;
  po.acquire_timeout = 300ms;
  auto pool = open_pool(path, po);
  std::vector<Lease> held;
  // Four leases use up the default maximum, so the next call has to wait.
  for (int i = 0; i < 4; ++i) held.push_back(std::move(pool->acquire().value()));
  auto t0 = std::chrono::steady_clock::now();
  auto fifth = pool->acquire();
  ASSERT_FALSE(fifth);
  EXPECT_EQ(fifth.error(), "pool timed out while waiting for an open connection");
  // The error must come from waiting out the time-out, not from an early refusal.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 300ms);
  auto waiter = std::async(std::launch::async, [&] { return pool->acquire().has_value(); });
  std::this_thread::sleep_for(50ms);
  // Destroying the lease returns its connection and wakes the waiter well within its 300 ms.
  held.pop_back();
  EXPECT_TRUE(waiter.get());
  // The waiter reused the returned connection, so the count is still four and no fifth was opened.
  EXPECT_EQ(pool->open_connections(), 4u);
}

TEST(SharedDb, SchemaWaitEndsWhenTheDesktopMigrates) {
  TempDir dir;
  std::string path = dir.file("db.sqlite");
  testing::exec_sql(path, "CREATE VIEW settings AS SELECT 1 AS key;");  // a view does not count
  auto pool = open_pool(path);
  auto waited = std::async(std::launch::async, [&] { return wait_for_schema(*pool, 50ms); });
  // Still waiting after 300 ms, several checks at 50 ms each, shows that the view was not taken
  // for the table.
  EXPECT_EQ(waited.wait_for(300ms), std::future_status::timeout);
  testing::exec_sql(path, "DROP VIEW settings;");
  testing::create_migrated_db(path);
  ASSERT_EQ(waited.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(waited.get().has_value());
}

TEST(SharedDb, VectorExtensionFlag) {
  struct Case {
    const char* setup;
    bool flag;
  };
  // Only a vec0 row with an integer sets the flag. Zero counts, since the type is tested and not
  // the value; NULL, text, another name or a missing table all give false.
  const Case cases[] = {
      {"", false},
      {"INSERT INTO _meta_extensions (name, installed_at) VALUES ('vec0', NULL);", false},
      {"INSERT INTO _meta_extensions (name, installed_at) VALUES ('vec0', 0);", true},
      {"INSERT INTO _meta_extensions (name, installed_at) VALUES ('vec0', 'yes');", false},
      {"INSERT INTO _meta_extensions (name, installed_at) VALUES ('other', 1);", false},
      {"DROP TABLE _meta_extensions;", false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    std::string path = dir.file("db.sqlite");
    testing::create_migrated_db(path);
    if (*c.setup) testing::exec_sql(path, c.setup);
    auto pool = open_pool(path);
    EXPECT_EQ(check_vec_extension(*pool), c.flag) << c.setup;
  }
}

}  // namespace zelk::mcp

namespace zelk::mcp {

TEST(SharedDb, ConnectionsKeepTheirPreparedStatements) {
  TempDir dir;
  const std::string db = dir.file("db.sqlite");
  testing::exec_sql(db, "PRAGMA journal_mode = WAL; CREATE TABLE t (x INTEGER);");
  // With a single connection the second acquire must get the same one back, and with it the same
  // cache.
  auto pool = open_pool(db, PoolOptions{.max_connections = 1});
  ASSERT_TRUE(pool);
  sqlite3_stmt* kept = nullptr;
  {
    auto lease = pool->acquire();
    ASSERT_TRUE(lease);
    auto st = lease->prepare("SELECT ?1 + 1");
    ASSERT_TRUE(st);
    core::Statement& s1 = st->get();
    ASSERT_TRUE(s1.bind(1, int64_t{41}));
    ASSERT_TRUE(s1.step().value_or(false));
    EXPECT_EQ(s1.column_int64(0), 42);
    // A second use while the first is out gets a statement of its own; one copy is kept.
    auto again = lease->prepare("SELECT ?1 + 1");
    ASSERT_TRUE(again);
    EXPECT_NE(again->get().raw(), s1.raw());
    // Locals are destroyed in reverse order, so this later statement reaches the cache first and
    // is kept; the earlier one finds its text already present and is dropped.
    kept = again->get().raw();
  }
  auto lease = pool->acquire();  // the liveness check runs on the idle connection
  ASSERT_TRUE(lease);
  auto st = lease->prepare("SELECT ?1 + 1");
  ASSERT_TRUE(st);
  // The same raw pointer shows that the statement came from the cache and was not prepared again.
  EXPECT_EQ(st->get().raw(), kept);
  // Reset and unbound when it came back: a fresh step sees NULL + 1.
  ASSERT_TRUE(st->get().step().value_or(false));
  EXPECT_TRUE(st->get().column_is_null(0));
}

TEST(SharedDb, StatementCacheDropsTheLeastRecentlyUsed) {
  TempDir dir;
  auto db = core::SqliteDb::open(dir.file("c.sqlite"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  ASSERT_TRUE(db);
  StatementCache cache(kStatementCacheCapacity);
  // One more than the capacity of 100, so adding SELECT 100 pushes out SELECT 0.
  for (int i = 0; i < 101; ++i) cache.give_back(fmt::format("SELECT {}", i), std::move(*db->prepare(fmt::format("SELECT {}", i))));
  EXPECT_EQ(cache.size(), 100u);
  EXPECT_FALSE(cache.take("SELECT 0"));  // the oldest went first
  EXPECT_TRUE(cache.take("SELECT 100"));
  EXPECT_FALSE(cache.take("SELECT 100"));  // taken out while in use
  // Only the successful take removed an entry, which leaves 99 of the 100.
  EXPECT_EQ(cache.size(), 99u);
}

}  // namespace zelk::mcp
