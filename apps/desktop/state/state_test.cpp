/*
 * Checks the start-up pieces of the desktop state: the PATH extension, the air-gapped settings,
 * the database boot and the runtime's teardown. Parsing is tested through functions that take
 * their input as arguments, while the boot tests open real database files in temporary
 * directories.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "db/db_pool.hpp"
#include "zelk/testing/eventually.hpp"
#include "zelk/testing/temp_dir.hpp"
#include "state/air_gapped.hpp"
#include "state/boot.hpp"
#include "state/runtime.hpp"
#include "state/startup_path.hpp"

namespace zelk::desktop {
namespace {

TEST(StartupPath, PutsCargoThenLocalBinInFrontOnlyWhenMissing) {
  struct Case {
    const char* path;
    const char* home;
    const char* expected;
  };
  // Entries are compared whole, so `.cargo/bin2` does not count as `.cargo/bin`. A home ending in
  // a slash still matches its entries, and an empty PATH gains no trailing colon, which would name
  // an empty entry.
  const Case cases[] = {
      {"/usr/bin:/bin", "/home/u", "/home/u/.cargo/bin:/home/u/.local/bin:/usr/bin:/bin"},
      {"/usr/bin:/home/u/.local/bin", "/home/u", "/home/u/.cargo/bin:/usr/bin:/home/u/.local/bin"},
      {"/home/u/.cargo/bin:/home/u/.local/bin", "/home/u/", "/home/u/.cargo/bin:/home/u/.local/bin"},
      {"", "/home/u", "/home/u/.cargo/bin:/home/u/.local/bin"},
      {"/home/u/.cargo/bin2:/bin", "/home/u", "/home/u/.cargo/bin:/home/u/.local/bin:/home/u/.cargo/bin2:/bin"},
      {"/usr/bin", "", "/usr/bin"},
  };
  for (const auto& c : cases) EXPECT_EQ(extended_path(c.path, c.home), c.expected) << c.path;
}

TEST(StartupPath, WithoutHomeUsesThePasswordDatabase) {
  const passwd* pw = getpwuid(getuid());
  // An empty home would leave PATH unchanged, so there would be nothing to observe.
  if (!pw || !pw->pw_dir || !*pw->pw_dir) GTEST_SKIP() << "no home directory in the password database";
  const std::string home = pw->pw_dir;
  // Each test runs in a process of its own, so the environment is ours to change.
  ::unsetenv("HOME");
  ::setenv("PATH", "/usr/bin", 1);
  extend_path_at_startup();
  EXPECT_EQ(std::string(std::getenv("PATH")), extended_path("/usr/bin", home));
  // The line above takes its expected value from extended_path itself; this one rules out that
  // both sides merely stayed the same.
  EXPECT_NE(std::string(std::getenv("PATH")), "/usr/bin");
}

TEST(AirGapped, ExactlyTrueAndCommaSplitHosts) {
  EXPECT_TRUE(air_gapped_from_env_value("true"));
  for (const char* v : {"TRUE", "1", "true ", "", "yes"}) EXPECT_FALSE(air_gapped_from_env_value(v)) << v;
  EXPECT_FALSE(air_gapped_from_env_value(nullptr));
  using V = std::vector<std::string>;
  EXPECT_EQ(allowed_hosts_from_env_value(nullptr), V{});
  EXPECT_EQ(allowed_hosts_from_env_value(""), V{});
  EXPECT_EQ(allowed_hosts_from_env_value("a.example,b.example"), (V{"a.example", "b.example"}));
  // Three commas give four entries: spaces and empty pieces are kept, though a wholly empty value
  // gives none.
  EXPECT_EQ(allowed_hosts_from_env_value("a, b,,"), (V{"a", " b", "", ""}));
}

TEST(Boot, CreatesTheDirectoryAndFileAndMigrates) {
  zelk::testing::TempDir home;
  const auto file = home.path() / "db.sqlite";
  auto state = boot_app_state(BootOptions{.db_path = file, .command_threads = 2});
  ASSERT_TRUE(state) << state.error().message;
  EXPECT_TRUE(std::filesystem::exists(file));
  // No make_telemetry was passed, so the discarding stub is in place.
  EXPECT_FALSE((*state)->telemetry->is_live());
  EXPECT_TRUE((*state)->events && (*state)->supervisor && (*state)->agents && (*state)->runtime);
  auto n = (*state)->db->query_one("SELECT COUNT(*) FROM _zelk_migrations");
  // A new migration changes this count, so the number has to move with it.
  EXPECT_EQ(*n->int64(0), 13);
}

TEST(Boot, FailsClearlyWhenTheDatabaseCannotBeOpenedOrMigrated) {
  zelk::testing::TempDir home;
  // The parent directory `no` does not exist, and boot does not create it for a path given
  // explicitly.
  auto missing = boot_app_state(BootOptions{.db_path = home.path() / "no" / "db.sqlite"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message,
            "open database at " + (home.path() / "no" / "db.sqlite").string() + ": unable to open database file");

  const auto file = home.path() / "db.sqlite";
  // The first boot records the migration checksums that the next step alters.
  ASSERT_TRUE(boot_app_state(BootOptions{.db_path = file}));
  {
    auto pool = db::DbPool::open(file);
    // A single zero byte stands in for the recorded checksum, so the next boot finds migration 3
    // changed.
    ASSERT_TRUE((*pool)->execute("UPDATE _zelk_migrations SET checksum = x'00' WHERE version = 3"));
  }
  auto changed = boot_app_state(BootOptions{.db_path = file});
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().message,
            "migrate database at " + file.string() + ": migration 3 was previously applied but has been modified");
}

}  // namespace
}  // namespace zelk::desktop

namespace zelk::desktop {
namespace {

TEST(Runtime, TheLastStateHolderMayBeAJob) {
  auto runtime = std::make_shared<Runtime>(2, 1);
  std::atomic<bool> ran{false};
  // The shared pointer is moved into the job, leaving `runtime` null and the job as sole owner;
  // the call needs a pointer of its own.
  Runtime* raw = runtime.get();
  raw->spawn([rt = std::move(runtime), &ran]() mutable {
    rt.reset();  // destroys the runtime on its own pool thread
    ran = true;
  });
  // `ran` is set only after the reset returns, so a destructor that joined its own pool thread
  // would never let it become true.
  EXPECT_TRUE(zelk::testing::eventually([&] { return ran.load(); }));
}

}  // namespace
}  // namespace zelk::desktop
