/*
 * Exercises the pool against real SQLite files in temporary directories: connection settings,
 * binding and decoding, rollback, waiting for a connection, and waiting for a lock. The fixture
 * gives each test a fresh database with a parent and a child table, the child's foreign key
 * serving to show that enforcement is on. Two tests use a second thread that frees a resource
 * after 50 ms, so the main thread has to be waiting for it to succeed.
 */
#include "db/db_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <sqlite3.h>

#include "zelk/testing/temp_dir.hpp"

namespace zelk::desktop::db {
namespace {

class DbPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto p = DbPool::open(dir_.path() / "db.sqlite");
    ASSERT_TRUE(p) << p.error().message;
    pool_ = *p;
    ASSERT_TRUE(pool_->execute("CREATE TABLE parent (id TEXT PRIMARY KEY)"));
    ASSERT_TRUE(pool_->execute(
        "CREATE TABLE child (id INTEGER PRIMARY KEY, parent TEXT NOT NULL REFERENCES parent(id), v BLOB, r REAL)"));
  }
  // Declared before pool_, so the pool is destroyed, and its connections closed, before the
  // directory object goes.
  zelk::testing::TempDir dir_;
  std::shared_ptr<DbPool> pool_;
};

TEST_F(DbPoolTest, EveryConnectionHasWalForeignKeysAndBusyTimeout) {
  std::vector<Lease> leases;
  // Holding all three leases at once forces three separate connections; taken one after another,
  // they would be the same idle one.
  for (int i = 0; i < 3; ++i) leases.push_back(std::move(*pool_->acquire()));
  for (auto& l : leases) {
    EXPECT_EQ(*(*l->query_one("PRAGMA journal_mode")).text(0), "wal");
    EXPECT_EQ(*(*l->query_one("PRAGMA foreign_keys")).int64(0), 1);
    EXPECT_EQ(*(*l->query_one("PRAGMA busy_timeout")).int64(0), 5000);
  }
  auto bad = pool_->execute("INSERT INTO child (parent) VALUES (?1)", {"missing"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "FOREIGN KEY constraint failed");
}

TEST_F(DbPoolTest, NumberedParametersAndTypedColumns) {
  ASSERT_TRUE(pool_->execute("INSERT INTO parent (id) VALUES (?1)", {"p"}));
  const std::vector<uint8_t> bytes = {0, 1, 2};
  std::optional<std::string> none;
  // The parameters are out of order on purpose: the first value, bytes, goes to ?1 and so into v,
  // while "p" goes to ?2 and into parent.
  EXPECT_EQ(*pool_->execute("INSERT INTO child (parent, v, r) VALUES (?2, ?1, ?3)", {bytes, "p", 1.5}), 1);
  // The integer 2 is stored in a REAL column, which SQLite converts, so it reads back below as
  // 2.0.
  EXPECT_EQ(*pool_->execute("INSERT INTO child (parent, v, r) VALUES (?1, ?2, ?3)", {"p", none, 2}), 1);
  auto rows = pool_->query("SELECT id, parent, v, r FROM child ORDER BY id");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ(*(*rows)[0].blob(2), bytes);
  EXPECT_EQ(*(*rows)[0].real(3), 1.5);
  EXPECT_EQ(*(*rows)[1].opt_blob(2), std::nullopt);
  EXPECT_EQ(*(*rows)[1].real(3), 2.0);
  auto mismatch = (*rows)[0].int64(1);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().message, "error occurred while decoding column \"parent\": expected INTEGER, found TEXT");
  auto none_row = pool_->query_one("SELECT id FROM parent WHERE id = ?1", {"zzz"});
  ASSERT_FALSE(none_row);
  EXPECT_EQ(none_row.error().message, "no rows returned by a query that expected to return at least one row");
}

TEST_F(DbPoolTest, TransactionsRollBackWhenDropped) {
  {
    auto tx = pool_->begin();
    ASSERT_TRUE(tx);
    ASSERT_TRUE((*tx)->execute("INSERT INTO parent (id) VALUES ('dropped')"));
  }
  {
    auto tx = pool_->begin();
    ASSERT_TRUE((*tx)->execute("INSERT INTO parent (id) VALUES ('kept')"));
    // The move hands over the duty to roll back. If the moved-from object kept it, its destructor
    // would act on an empty lease.
    auto moved = std::move(*tx);
    ASSERT_TRUE(moved.commit());
  }
  auto rows = pool_->query("SELECT id FROM parent");
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(*(*rows)[0].text(0), "kept");
}

TEST_F(DbPoolTest, WaitsForAConnectionAndTimesOut) {
  // A second pool on the same file, limited to the one connection that open() makes, so a single
  // lease exhausts it.
  auto small = DbPool::open(dir_.path() / "db.sqlite", PoolOptions{.max_connections = 1,
                                                                    .acquire_timeout = std::chrono::milliseconds(200)});
  ASSERT_TRUE(small);
  auto held = (*small)->acquire();
  ASSERT_TRUE(held);
  auto timed_out = (*small)->acquire();
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().message, "pool timed out while waiting for an open connection");
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Moving the lease into a local returns the connection when this thread's function ends, well
    // within the 200 ms that the acquire below may wait.
    auto drop = std::move(*held);
  });
  EXPECT_TRUE((*small)->acquire());
  releaser.join();
}

TEST_F(DbPoolTest, ALockWaitEndsOnceGivenUpAndTheBusyTimeOutStays) {
  auto holder = pool_->begin();
  ASSERT_TRUE(holder);
  ASSERT_TRUE((*holder)->execute("INSERT INTO parent (id) VALUES ('held')"));
  std::atomic<bool> give_up{true};
  const auto started = std::chrono::steady_clock::now();
  // The holder has the write lock and the flag is already set, so both calls fail at the first
  // busy callback instead of waiting up to 5 s each.
  auto tx = pool_->begin(&give_up);
  auto one = pool_->execute(&give_up, "INSERT INTO parent (id) VALUES ('x')");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  ASSERT_FALSE(tx);
  ASSERT_FALSE(one);
  // The low byte is the primary result code, so extended variants of SQLITE_BUSY match too.
  EXPECT_EQ(tx.error().code & 0xFF, SQLITE_BUSY);
  EXPECT_EQ(one.error().code & 0xFF, SQLITE_BUSY);
  // Unset, the flag changes nothing: the wait lasts until the holder is done.
  give_up = false;
  std::thread committer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(holder->commit());
  });
  EXPECT_TRUE(pool_->execute(&give_up, "INSERT INTO parent (id) VALUES ('after')"));
  committer.join();
  std::vector<Lease> leases;
  // The holder keeps its lease even after the commit, so these are the connection used by the
  // flagged calls and two new ones. Reading 5000 on the first shows that its time-out was
  // restored.
  for (int i = 0; i < 3; ++i) leases.push_back(std::move(*pool_->acquire()));
  for (auto& l : leases) EXPECT_EQ(*(*l->query_one("PRAGMA busy_timeout")).int64(0), 5000);
}

TEST(DbPool, OpenFailsForAnUnopenablePath) {
  zelk::testing::TempDir dir;
  // The database file may be created, but not its directory. The attempt to make the file private
  // fails silently, and the error comes from SQLite's own open.
  auto p = DbPool::open(dir.path() / "missing-dir" / "db.sqlite");
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().message, "unable to open database file");
}

}  // namespace
}  // namespace zelk::desktop::db
