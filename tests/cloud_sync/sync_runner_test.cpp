// The sync commands through zelk-ipc-runner, which starts the engine as the
// desktop does, against the cloud stand-in; the database is seeded beforehand
// (nothing in the desktop marks a squad dirty).
#include <string>

#include <gtest/gtest.h>

#include "runner_helpers.hpp"

namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;
using zelk::test::CloudStandIn;
using zelk::test::IpcRunner;
using zelk::test::kTokenCanary;
using zelk::test::Seeded;
using zelk::test::TempHome;
using zelk::test::db_file;
using zelk::test::seed;
using zelk::test::start;
namespace core = zelk::core;

// The status before any pass has run. Tests compare it with dump() as text, and ordered_json keeps
// its keys in insertion order, so a changed key order fails as well as a changed value.
constexpr const char* kInitial = R"({"state":"offline","last_sync_ms":null,"conflict_count":0,"outbox_size":0})";

// Sets a push that is accepted and a pull page with one squad row from another device. has_more is
// false, so the page announces nothing after it.
void pulls_one_squad(CloudStandIn& cloud, const std::string& id) {
  cloud.set("push", "200", R"({"accepted":1})");
  cloud.set("pull", "200",
            ordered_json{{"rows", {{{"id", id}, {"table", "squad"}, {"payload", {{"name", "from the cloud"}, {"status", "running"}}},
                                    {"lamport_clock", 1}, {"device_id", "OTHER"}}}},
                         {"next_cursor", "C1"},
                         {"has_more", false}}
                .dump());
}

// Reads the file through a pool of its own. The two placeholder texts let a failed comparison tell
// a database that would not open from a missing row.
std::string stored_name(const TempHome& home, const std::string& id) {
  auto pool = zelk::desktop::db::DbPool::open(db_file(home));
  if (!pool) return "<no db>";
  auto row = (*pool)->query_optional("SELECT name FROM squad WHERE id = ?1", {id});
  return row && *row ? *(**row).text(0) : "<none>";
}

TEST(SyncRunner, ForceNowPushesPullsAndReportsThroughStatusAndEvents) {
  CloudStandIn cloud;
  TempHome home;
  const Seeded s = seed(home);
  const std::string remote = core::Ulid::generate().to_string();
  pulls_one_squad(cloud, remote);
  auto r = start(home, cloud);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->call("cloud_sync_status")["ok"].dump(), kInitial);
  // The reply id is 2 because the status call above took 1; a call added before this one changes
  // the expected text.
  EXPECT_EQ(r->call("cloud_sync_force_now").dump(), R"({"id":2,"ok":null})");

  auto syncing = r->wait_event("cloud_sync_status_changed");
  ASSERT_TRUE(syncing);
  EXPECT_EQ((*syncing)["payload"].dump(), R"({"state":"syncing","last_sync_ms":null,"conflict_count":0,"outbox_size":0})");
  // The second wait yields the event that follows the syncing one, so the order of the two states
  // is checked as well.
  auto synced = r->wait_event("cloud_sync_status_changed");
  ASSERT_TRUE(synced);
  EXPECT_EQ((*synced)["payload"]["state"], "synced");
  const auto status = r->call("cloud_sync_status")["ok"];
  EXPECT_EQ(status["state"], "synced");
  EXPECT_EQ(status["last_sync_ms"], (*synced)["payload"]["last_sync_ms"]);
  EXPECT_EQ(r->call("cloud_sync_outbox_size")["ok"], 0);

  ASSERT_EQ(cloud.count("/v1/sync/push"), 1u);
  // The first request seen is parsed as the push, so this also fails if a pass pulls before it
  // pushes.
  const auto body = ordered_json::parse(cloud.seen()[0].body);
  EXPECT_EQ(body["project_id"], s.project);
  EXPECT_EQ(body["rows"][0]["id"], s.dirty_squad);
  EXPECT_EQ(body["rows"][0]["payload"].dump(), R"({"name":"local squad","status":"pending"})");

  r->close_stdin();
  EXPECT_EQ(r->wait_exit(), 0);
  // Read after the runner has exited, so the pulled name must have reached the database file.
  EXPECT_EQ(stored_name(home, remote), "from the cloud");
  // The session token must not show in a protocol line or, below, on stderr.
  for (const auto& line : r->lines()) EXPECT_EQ(line.dump().find("CANARY"), std::string::npos) << line.dump();
  EXPECT_EQ(r->stderr_text().find("CANARY"), std::string::npos);
  EXPECT_TRUE(r->garbage().empty());
}

TEST(SyncRunner, TheLoopSyncsByItselfWithinOnePeriod) {
  CloudStandIn cloud;
  TempHome home;
  const Seeded s = seed(home);
  const std::string remote = core::Ulid::generate().to_string();
  pulls_one_squad(cloud, remote);
  // No sync command is sent in this test: the shortened period alone has to bring the pass about,
  // well inside the five-second wait.
  auto r = start(home, cloud, {{"ZELK_TEST_SYNC_PERIOD_MS", "300"}});
  ASSERT_TRUE(r);
  // Replies have no event key, hence value() with a default. The && then keeps payload from being
  // looked up on a line that lacks it.
  auto synced = r->wait_line([](const ordered_json& l) {
    return l.value("event", "") == "cloud_sync_status_changed" && l["payload"]["state"] == "synced";
  }, 5s);
  ASSERT_TRUE(synced);
  EXPECT_GE(cloud.count("/v1/sync/push"), 1u);
  EXPECT_EQ(ordered_json::parse(cloud.seen()[0].body)["rows"][0]["id"], s.dirty_squad);
  r->close_stdin();
  EXPECT_EQ(r->wait_exit(), 0);
  EXPECT_EQ(stored_name(home, remote), "from the cloud");
}

TEST(SyncRunner, UnauthorizedRaisesAuthLost) {
  CloudStandIn cloud;
  TempHome home;
  seed(home);
  cloud.set("push", "401");
  auto r = start(home, cloud);
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->call("cloud_sync_force_now").contains("ok"));
  auto lost = r->wait_event("cloud-auth-lost");
  ASSERT_TRUE(lost);
  EXPECT_EQ((*lost)["payload"].dump(), "null");
  // Losing the session also ends the pass as offline, reported by a status event besides the auth
  // one.
  ASSERT_TRUE(r->wait_line([](const ordered_json& l) {
    return l.value("event", "") == "cloud_sync_status_changed" && l["payload"]["state"] == "offline";
  }));
}

TEST(SyncRunner, SandboxModeAnswersTheInitialStatusEvenAfterAForcedPass) {
  CloudStandIn cloud;
  TempHome home;
  seed(home);
  auto r = start(home, cloud, {{"ZELK_SANDBOX_MODE", "1"}});
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->call("cloud_sync_force_now").contains("ok"));
  // Waiting for the synced event first gives the last check its meaning: the pass did run, yet the
  // status command still answers as if none had.
  ASSERT_TRUE(r->wait_line([](const ordered_json& l) {
    return l.value("event", "") == "cloud_sync_status_changed" && l["payload"]["state"] == "synced";
  }));
  EXPECT_EQ(r->call("cloud_sync_status")["ok"].dump(), kInitial);
}

}  // namespace
