// Cloud sync under faults, through zelk-ipc-runner against the cloud stand-in:
// every change reaches the service under one key and the service ends on the
// latest local state; an edit made during a push is not lost; the status is
// not "synced" while work is left; forced passes run one at a time and never
// keep cloud_sync_status from answering.
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "recording_events.hpp"
#include "runner_helpers.hpp"

namespace zelk::test {
namespace {

using nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

const std::string kV1 = R"({"name":"local squad","status":"pending"})";
const std::string kV2 = R"({"name":"v2","status":"pending"})";

// Short enough that a hanging answer times out within the test.
const std::pair<std::string, std::string> kShortTimeout = {"ZELK_TEST_SYNC_TIMEOUT_MS", "500"};

// Pushes that reached the stand-in, answered yet or not.
size_t pushes_arrived(const CloudStandIn& cloud) { return cloud.arrivals("/v1/sync/push").size(); }
bool push_arrived(const CloudStandIn& cloud) { return pushes_arrived(cloud) >= 1; }

// The runner is a process of its own on a busy machine: waits get room.
constexpr auto kWait = 10s;

void edit_to_v2(desktop::db::DbPool& db, const std::string& squad) {
  ASSERT_TRUE(db.execute("UPDATE squad SET name = 'v2', dirty = 1 WHERE id = ?1", {squad}));
}

void expect_one_key_per_change(const CloudStandIn& cloud, const std::string& what) {
  for (const auto& [change, keys] : keys_per_change(cloud)) {
    EXPECT_EQ(keys.size(), 1u) << what << ": " << change.second << " went under " << keys.size() << " keys";
  }
}

void expect_clean_output(IpcRunner& r, const std::string& what) {
  for (const auto& line : r.lines()) EXPECT_EQ(line.dump().find("CANARY"), std::string::npos) << what << line.dump();
  EXPECT_EQ(r.stderr_text().find("CANARY"), std::string::npos) << what;
  EXPECT_TRUE(r.garbage().empty()) << what;
}

TEST(SyncFaults, EachChangeReachesTheServiceUnderOneKeyAndTheLatestStateLands) {
  // Pass 1 meets the fault; pass 2 has the resend answered 500 (the squad, still
  // queued, must not go again under a new key); then the squad is edited; pass 3
  // delivers the queued state and then the edit, under keys of their own.
  struct Fault {
    const char* what;
    const char* first_push;  // the answer to the first push; then a 500, then 200s
    bool restart = false;    // the runner quits with the entry queued and starts again
    bool lock_db = false;    // another writer holds the database while the answer comes
  };
  const Fault faults[] = {
      {"500 then OK", "500"},
      {"cut body after the service took the push", "cut"},
      {"malformed 2xx", "bad_json"},
      {"hang past the time-out", "slow"},
      {"restart with a queued entry", "500", true},
      {"locked database while the answer comes", "slow", false, true},
  };
  for (const auto& f : faults) {
    SCOPED_TRACE(f.what);
    CloudStandIn cloud;
    TempHome home;
    const Seeded s = seed(home);
    auto db = open_db(home);
    ASSERT_TRUE(db);
    cloud.set("push", std::string(f.first_push) + ",500,200", R"({"accepted":1})");
    // A "slow" answer is held until released: past the client's time-out, or until the lock is taken.
    auto r = start(home, cloud, {kShortTimeout});
    ASSERT_TRUE(r);

    ASSERT_TRUE(r->call("cloud_sync_force_now").contains("ok"));
    if (f.lock_db) {
      ASSERT_TRUE(eventually([&] { return push_arrived(cloud); }, kWait));
      auto writer = db->begin();
      ASSERT_TRUE(writer);
      ASSERT_TRUE(writer->conn().execute("UPDATE settings SET updated_at = 1 WHERE key = 'theme'"));
      cloud.release();
      auto ended = wait_state(*r, "", 30s);
      ASSERT_TRUE(ended);
      EXPECT_EQ((*ended)["payload"]["state"], "offline");
      ASSERT_TRUE(writer->commit());
    } else {
      auto ended = wait_state(*r);
      ASSERT_TRUE(ended);
      EXPECT_EQ((*ended)["payload"]["state"], "offline");
    }
    cloud.release();
    // The push waits in the outbox under its key, and the squad is still dirty.
    EXPECT_EQ(number(*db, "SELECT COUNT(*) FROM sync_outbox WHERE status = 'pending'"), 1);
    EXPECT_EQ(number(*db, "SELECT dirty FROM squad WHERE id = ?1", {s.dirty_squad}), 1);

    ASSERT_TRUE(r->call("cloud_sync_force_now").contains("ok"));
    auto second = wait_state(*r, "offline");
    ASSERT_TRUE(second);
    EXPECT_EQ((*second)["payload"]["outbox_size"], 1);
    EXPECT_EQ(pushes_arrived(cloud), 2u) << "only the resend under the first key";

    edit_to_v2(*db, s.dirty_squad);
    if (f.restart) {
      r->close_stdin();
      EXPECT_EQ(r->wait_exit(), 0);
      expect_clean_output(*r, f.what);
      r = start(home, cloud, {kShortTimeout});
      ASSERT_TRUE(r);
    }
    ASSERT_TRUE(r->call("cloud_sync_force_now").contains("ok"));
    auto synced = wait_state(*r, "synced");
    ASSERT_TRUE(synced);
    EXPECT_EQ((*synced)["payload"]["outbox_size"], 0);

    expect_one_key_per_change(cloud, f.what);
    EXPECT_EQ(cloud.applied()[s.dirty_squad], kV2);
    const auto applied = cloud.applications();
    ASSERT_EQ(applied.size(), 2u);
    EXPECT_EQ(applied[0].payload, kV1);
    EXPECT_EQ(applied[1].payload, kV2);
    EXPECT_EQ(number(*db, "SELECT dirty FROM squad WHERE id = ?1", {s.dirty_squad}), 0);
    EXPECT_EQ(number(*db, "SELECT COUNT(*) FROM sync_outbox WHERE status = 'pending'"), 0);
    r->close_stdin();
    EXPECT_EQ(r->wait_exit(), 0);
    expect_clean_output(*r, f.what);
  }
}

TEST(SyncFaults, AnEditDuringAnInFlightPushStaysDirtyAndGoesNext) {
  CloudStandIn cloud;
  TempHome home;
  const Seeded s = seed(home);
  auto db = open_db(home);
  ASSERT_TRUE(db);
  cloud.set("push", "slow,200", R"({"accepted":1})");
  auto r = start(home, cloud);
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->call("cloud_sync_force_now").contains("ok"));
  ASSERT_TRUE(eventually([&] { return push_arrived(cloud); }, kWait));
  edit_to_v2(*db, s.dirty_squad);
  cloud.release();
  // The first push was taken, but it carried the state from before the edit.
  ASSERT_TRUE(eventually(
      [&] { return number(*db, "SELECT COUNT(*) FROM sync_outbox WHERE status = 'sent'") == 1; }, kWait));
  // The flags are settled before the pull goes out.
  ASSERT_TRUE(eventually([&] { return cloud.count("/v1/sync/pull") == 1; }, kWait));
  EXPECT_EQ(number(*db, "SELECT dirty FROM squad WHERE id = ?1", {s.dirty_squad}), 1);
  EXPECT_EQ(cloud.applied()[s.dirty_squad], kV1);

  ASSERT_TRUE(r->call("cloud_sync_force_now").contains("ok"));
  ASSERT_TRUE(wait_state(*r, "synced"));
  // A pass that left a dirty squad is not "synced": it stayed syncing, into the next one.
  std::vector<std::string> states;
  for (const auto& line : r->lines()) {
    if (line.value("event", "") == "cloud_sync_status_changed") states.push_back(line["payload"]["state"]);
  }
  EXPECT_EQ(states, (std::vector<std::string>{"syncing", "synced"}));
  EXPECT_EQ(cloud.applied()[s.dirty_squad], kV2);
  EXPECT_EQ(number(*db, "SELECT dirty FROM squad WHERE id = ?1", {s.dirty_squad}), 0);
  const auto changes = keys_per_change(cloud);
  ASSERT_EQ(changes.size(), 2u);
  expect_one_key_per_change(cloud, "in-flight edit");
}

TEST(SyncFaults, AHundredAndFiftyQueuedEntriesAreNotSyncedAfterOnePass) {
  CloudStandIn cloud;
  TempHome home;
  const Seeded s = seed(home);
  auto db = open_db(home);
  ASSERT_TRUE(db);
  // 150 pushes queued by an earlier run, each for a squad of its own that is still dirty.
  for (int i = 0; i < 150; ++i) {
    const std::string squad = core::Ulid::generate().to_string();
    ASSERT_TRUE(db->execute("INSERT INTO squad (id, project_id, name, status, source_branch, created_at, dirty) "
                            "VALUES (?1, ?2, 'queued', 'pending', 'main', 1, 1)",
                            {squad, s.project}));
    const ordered_json payload = {{"project_id", s.project}, {"device_id", "D"}, {"lamport_clock", 0},
                                  {"rows", {{{"table", "squad"}, {"id", squad}, {"payload", {{"name", "queued"}, {"status", "pending"}}},
                                             {"lamport_clock", 0}, {"device_id", "D"}}}}};
    ASSERT_TRUE(db->execute("INSERT INTO sync_outbox (id, idempotency_key, project_id, payload_json, status, "
                            "enqueued_at_ms, attempts) VALUES (?1, ?2, ?3, ?4, 'pending', ?5, 1)",
                            {core::Ulid::generate().to_string(), "KEY-" + std::to_string(i), s.project, payload.dump(),
                             int64_t{1000} + i}));
  }
  ASSERT_TRUE(db->execute("UPDATE squad SET dirty = 0 WHERE id = ?1", {s.dirty_squad}));
  cloud.set("push", "200", R"({"accepted":1})");
  auto r = start(home, cloud);
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->call("cloud_sync_force_now").contains("ok"));
  ASSERT_TRUE(eventually([&] { return r->call("cloud_sync_status")["ok"]["outbox_size"] == 50; }, kWait));
  const auto after_one = r->call("cloud_sync_status")["ok"];
  EXPECT_EQ(after_one["state"], "syncing");
  EXPECT_TRUE(after_one["last_sync_ms"].is_null());
  EXPECT_EQ(cloud.count("/v1/sync/push"), 100u);
  EXPECT_EQ(r->call("cloud_sync_outbox_size")["ok"], 50);

  ASSERT_TRUE(r->call("cloud_sync_force_now").contains("ok"));
  auto synced = wait_state(*r, "synced");
  ASSERT_TRUE(synced);
  EXPECT_EQ((*synced)["payload"]["outbox_size"], 0);
  EXPECT_EQ(cloud.count("/v1/sync/push"), 150u);
  EXPECT_EQ(number(*db, "SELECT COUNT(*) FROM squad WHERE dirty = 1"), 0);
  expect_one_key_per_change(cloud, "drain cap");
}

// A seeded home whose first push hangs in the stand-in until released.
class HangingPush : public ::testing::Test {
 protected:
  void SetUp() override {
    seed(home);
    cloud.set("push", "slow", R"({"accepted":1})");
    r = start(home, cloud);
    ASSERT_TRUE(r);
  }
  CloudStandIn cloud;
  TempHome home;
  std::unique_ptr<IpcRunner> r;
};

TEST_F(HangingPush, ThreeForcedPassesAtOnceGiveOneDelivery) {
  const int64_t ids[] = {r->send("cloud_sync_force_now"), r->send("cloud_sync_force_now"),
                         r->send("cloud_sync_force_now")};
  for (const auto id : ids) {
    auto reply = r->reply(id, 1s);
    ASSERT_TRUE(reply);
    EXPECT_TRUE((*reply)["ok"].is_null());
  }
  ASSERT_TRUE(eventually([&] { return push_arrived(cloud); }, kWait));
  cloud.release();
  // The pass under way, then the one that the other two asked for.
  ASSERT_TRUE(wait_state(*r, "synced"));
  ASSERT_TRUE(wait_state(*r, "synced"));
  EXPECT_EQ(cloud.count("/v1/sync/push"), 1u);
  EXPECT_EQ(cloud.count("/v1/sync/pull"), 2u);
  // One more asked for now is the third pass: none came in between.
  ASSERT_TRUE(r->call("cloud_sync_force_now").contains("ok"));
  ASSERT_TRUE(wait_state(*r, "synced"));
  EXPECT_EQ(cloud.count("/v1/sync/pull"), 3u) << "no pass beyond the one asked for";
  size_t events = 0;
  for (const auto& line : r->lines()) events += line.value("event", "") == "cloud_sync_status_changed" ? 1 : 0;
  EXPECT_EQ(events, 6u);
}

TEST_F(HangingPush, StatusAnswersWithinASecondWhileAForcedPassHangs) {
  ASSERT_TRUE(r->call("cloud_sync_force_now").contains("ok"));
  ASSERT_TRUE(eventually([&] { return push_arrived(cloud); }, kWait));
  // Forty more forced passes while the push hangs: none may take a command thread.
  for (int i = 0; i < 40; ++i) {
    const auto started = Clock::now();
    EXPECT_TRUE(r->call("cloud_sync_force_now", ordered_json::object(), 1s)["ok"].is_null()) << i;
    EXPECT_LT(Clock::now() - started, 1s);
  }
  for (int i = 0; i < 5; ++i) {
    const auto started = Clock::now();
    const auto status = r->call("cloud_sync_status", ordered_json::object(), 1s);
    ASSERT_TRUE(status.contains("ok")) << status.dump();
    EXPECT_EQ(status["ok"]["state"], "syncing");
    EXPECT_LT(Clock::now() - started, 1s);
  }
  cloud.release();
  ASSERT_TRUE(wait_state(*r, "synced"));
  EXPECT_EQ(cloud.count("/v1/sync/push"), 1u);
}

}  // namespace
}  // namespace zelk::test
