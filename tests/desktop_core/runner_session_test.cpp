// The real command table through zelk-ipc-runner, as the page would drive it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>

#include <set>

#include "ipc_runner.hpp"

namespace {

using zelk::test::IpcRunner;
using zelk::test::TempHome;
using ojson = nlohmann::ordered_json;

std::unique_ptr<IpcRunner> start(const TempHome& home, std::vector<std::pair<std::string, std::string>> env = {}) {
  std::string error;
  auto r = IpcRunner::spawn({.home = home.path(), .env = std::move(env), .unset_env = {"ZELK_AIR_GAPPED",
                                                                                      "ZELK_ALLOWED_HOSTS"}},
                            &error);
  EXPECT_TRUE(r) << error;
  return r;
}

std::set<std::string> tables_of(const std::filesystem::path& file) {
  std::set<std::string> out;
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW) out.insert(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

TEST(RunnerSession, SettingsAirGappedAndArgumentErrorsEndToEnd) {
  TempHome home;
  {
    auto r = start(home, {{"ZELK_AIR_GAPPED", "true"}, {"ZELK_ALLOWED_HOSTS", "api.internal,git.internal"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->call("settings_get", {{"key", "theme"}}).dump(), R"({"id":1,"ok":"\"system\""})");
    EXPECT_EQ(r->call("settings_set", {{"key", "theme"}, {"value", "\"dark\""}}).dump(), R"({"id":2,"ok":null})");
    EXPECT_EQ(r->call("settings_set", {{"key", "lang"}, {"value", "\"pt-br\""}})["ok"], nullptr);
    EXPECT_EQ(r->call("settings_set", {{"key", "theme"}, {"value", "\"blue\""}}).dump(),
              R"({"id":4,"err":{"kind":"validation","message":"validation failed on `settings.theme`: expected one of system/light/dark: \"blue\"","details":{"field":"settings.theme","message":"expected one of system/light/dark: \"blue\""}}})");
    EXPECT_EQ(r->call("settings_set", {{"key", "onboarding_completed"}, {"value", "true"}})["err"]["details"]["message"],
              "unknown setting key 'onboarding_completed' — only the canonical KV slots from migration 0006 are allowed");
    EXPECT_EQ(r->call("settings_get", ojson::object())["err"],
              "invalid args `key` for command `settings_get`: command settings_get missing required key key");
    EXPECT_EQ(r->call("settings_set", {{"key", 1}, {"value", "true"}})["err"],
              "invalid args `key` for command `settings_set`: invalid type: integer `1`, expected a string");
    EXPECT_EQ(r->call("no_such_command")["err"], "command no_such_command not found");
    EXPECT_EQ(r->call("air_gapped_is_active")["ok"], true);
    EXPECT_EQ(r->call("air_gapped_allowed_hosts")["ok"], ojson::parse(R"(["api.internal","git.internal"])"));
    EXPECT_EQ(r->call("settings_get", {{"key", "cloud_sync_session_token"}})["ok"], nullptr);
    r->send_line(R"({"id":"l","listen":"mcp:health"})");
    auto listened = r->wait_line([](const ojson& l) { return l.contains("id") && l["id"] == "l"; });
    ASSERT_TRUE(listened);
    EXPECT_EQ(listened->dump(), R"({"id":"l","ok":null})");

    // Nothing a line can hold stops the runner.
    r->send_line("this is not json");
    r->send_line(R"({"id":"x","cmd":"settings_get","args":{"key":"a","key":"b"}})");
    r->send_line(std::string(5000, '[') + std::string(5000, ']'));
    r->send_line(R"({"id":"y","cmd":"settings_get","args":"theme"})");
    auto repeated = r->wait_line([](const ojson& l) { return l.contains("id") && l["id"] == "x"; });
    ASSERT_TRUE(repeated);
    EXPECT_EQ((*repeated)["err"], "invalid args `key` for command `settings_get`: duplicate field `key`");
    auto not_object = r->wait_line([](const ojson& l) { return l.contains("id") && l["id"] == "y"; });
    ASSERT_TRUE(not_object);
    EXPECT_EQ((*not_object)["err"], "invalid args for command `settings_get`: expected a JSON object of named arguments");
    EXPECT_EQ(r->call("settings_get", {{"key", "lang"}})["ok"], "\"pt-br\"");

    r->close_stdin();
    EXPECT_EQ(r->wait_exit(), 0);
    EXPECT_TRUE(r->garbage().empty());
    int invalid = 0;
    for (const auto& l : r->lines()) {
      if (l.contains("id") && l["id"].is_null()) ++invalid;
    }
    EXPECT_EQ(invalid, 2);  // the text line and the over-deep one
  }

  const auto file = home.path() / ".zelk" / "db.sqlite";
  EXPECT_EQ(tables_of(file),
            (std::set<std::string>{"_meta_extensions", "_zelk_migrations", "cost_record", "decision",
                                   "declared_resource", "journal_entry", "journal_undo", "posthog_queue", "project",
                                   "provider_config", "run", "settings", "squad", "sqlite_sequence", "sync_cursor",
                                   "sync_outbox", "task", "task_template"}));

  // A second start sees the first one's settings, with the air-gapped mode off.
  auto again = start(home);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->call("settings_get", {{"key", "theme"}})["ok"], "\"dark\"");
  EXPECT_EQ(again->call("air_gapped_is_active")["ok"], false);
  EXPECT_EQ(again->call("air_gapped_allowed_hosts")["ok"], ojson::array());
}

TEST(RunnerSession, StartUpFailsClearlyOnAChangedMigration) {
  TempHome home;
  {
    auto r = start(home);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->call("settings_get", {{"key", "theme"}})["ok"], "\"system\"");
  }
  sqlite3* db = nullptr;
  const auto file = home.path() / ".zelk" / "db.sqlite";
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "UPDATE _zelk_migrations SET checksum = x'00' WHERE version = 12", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);

  auto r = start(home);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->wait_exit(), 1);
  EXPECT_EQ(r->stderr_text(), "zelk-ipc-runner: migrate database at " + file.string() +
                                  ": migration 12 was previously applied but has been modified\n");
}

int mode_of(const std::filesystem::path& p) {
  struct stat st{};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return static_cast<int>(st.st_mode & 07777);
}

// The MCP server may have made ~/.zelk first (0755); the database holds prompts and tokens.
TEST(RunnerSession, TheDataDirectoryAndTheDatabaseFilesArePrivate) {
  TempHome home;
  std::filesystem::create_directory(home.path() / ".zelk");
  ::chmod((home.path() / ".zelk").c_str(), 0755);
  const mode_t old_mask = ::umask(022);
  {
    auto r = start(home);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->call("settings_set", {{"key", "theme"}, {"value", "\"dark\""}})["ok"], nullptr);
    EXPECT_EQ(mode_of(home.path() / ".zelk"), 0700);
    for (const char* name : {"db.sqlite", "db.sqlite-wal", "db.sqlite-shm"}) {
      EXPECT_EQ(mode_of(home.path() / ".zelk" / name), 0600) << name;
    }
  }
  ::umask(old_mask);
  // A database left readable by an older release is tightened on the next start.
  ::chmod((home.path() / ".zelk" / "db.sqlite").c_str(), 0644);
  ::chmod((home.path() / ".zelk").c_str(), 0755);
  auto r = start(home);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->call("settings_get", {{"key", "theme"}})["ok"], "\"dark\"");
  EXPECT_EQ(mode_of(home.path() / ".zelk"), 0700);
  EXPECT_EQ(mode_of(home.path() / ".zelk" / "db.sqlite"), 0600);
}

}  // namespace
