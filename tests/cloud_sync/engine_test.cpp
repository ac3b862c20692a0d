// The engine's passes against the cloud stand-in on a real database: status
// transitions with their exact events, each outcome, the loop and stopping.
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "cloud_sync/engine.hpp"
#include "cloud_sync/outbox.hpp"
#include "cloud_sync/setup.hpp"
#include "commands/cloud_sync.hpp"
#include "commands/register_all.hpp"
#include "ipc/command_table.hpp"
#include "platform/http.hpp"
#include "recording_events.hpp"
#include "state/runtime.hpp"
#include "sync_fixture.hpp"
#include "zelk/core/log.hpp"

namespace zelk::desktop::cloud_sync {
namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;
using test::eventually;
using test::kTokenCanary;
using K = TickOutcome::Kind;

constexpr const char* kInitial = R"({"state":"offline","last_sync_ms":null,"conflict_count":0,"outbox_size":0})";

class Engine : public test::SyncFixture {
 protected:
  void SetUp() override {
    SyncFixture::SetUp();
    engine = std::make_shared<SyncEngine>(state->db, SyncClient(cloud.base(), 500ms));
  }
  void TearDown() override {
    engine->stop();
    SyncFixture::TearDown();
  }
  int64_t dirty_of(const std::string& id) { return *pool().query_one("SELECT dirty FROM squad WHERE id = ?1", {id})->int64(0); }
  std::string device_id() { return *pool().query_one("SELECT value FROM settings WHERE key = 'cloud_sync_device_id'")->text(0); }

  std::shared_ptr<SyncEngine> engine;
  test::RecordingEvents events;
};

TEST_F(Engine, NoTokenChangesNothing) {
  ::unsetenv("ZELK_CLOUD_SESSION_TOKEN");
  EXPECT_EQ(engine->status().to_json().dump(), kInitial);
  EXPECT_EQ(engine->pass(events), TickOutcome{K::NoSession});
  EXPECT_EQ(engine->status().to_json().dump(), kInitial);
  EXPECT_TRUE(events.all().empty());
  EXPECT_FALSE(*pool().query_optional("SELECT value FROM settings WHERE key = 'cloud_sync_device_id'"));
  EXPECT_TRUE(cloud.seen().empty());
}

TEST_F(Engine, CompletedPassPushesDirtySquadsAndSendsTwoEvents) {
  const std::string project = add_project();
  const std::string dirty = add_squad(project, true, "to push");
  const std::string clean = add_squad(project, false, "stays");
  const std::string pulled = core::Ulid::generate().to_string();
  cloud.set("push", "200", R"({"accepted":1})");
  cloud.set("pull", "200",
            ordered_json{{"rows", {{{"id", pulled}, {"table", "squad"}, {"payload", {{"name", "from afar"}, {"status", "running"}}},
                                    {"lamport_clock", 1}, {"device_id", "OTHER"}}}},
                         {"has_more", false}}
                .dump());

  const auto before = core::now_ms();
  EXPECT_EQ(engine->pass(events), (TickOutcome{K::Completed, 0, false}));
  const std::string device = device_id();
  ASSERT_EQ(device.size(), 28u);
  const std::string id = device.substr(1, 26);

  // The pushed batch: one row for the dirty squad, under a fresh ULID key.
  const auto seen = cloud.seen();
  ASSERT_EQ(cloud.count("/v1/sync/push"), 1u);
  EXPECT_TRUE(core::Ulid::parse(seen[0].header("Idempotency-Key")));
  EXPECT_EQ(seen[0].body, R"({"project_id":")" + project + R"(","device_id":")" + id + R"(","lamport_clock":0,"rows":[{"table":"squad","id":")" +
                              dirty + R"(","payload":{"name":"to push","status":"pending"},"lamport_clock":0,"device_id":")" + id + R"("}]})");
  EXPECT_EQ(dirty_of(dirty), 0);
  EXPECT_EQ(dirty_of(clean), 0);
  auto applied = pool().query_one("SELECT name, status, project_id FROM squad WHERE id = ?1", {pulled});
  ASSERT_TRUE(applied);
  EXPECT_EQ(*applied->text(0), "from afar");
  EXPECT_EQ(*applied->text(2), project);

  const auto status = engine->status();
  EXPECT_EQ(status.state, SyncState::Synced);
  ASSERT_TRUE(status.last_sync_ms);
  EXPECT_GE(*status.last_sync_ms, before);
  const auto all = events.all();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0], (std::pair<std::string, std::string>{
                        "cloud_sync_status_changed",
                        R"({"state":"syncing","last_sync_ms":null,"conflict_count":0,"outbox_size":0})"}));
  EXPECT_EQ(all[1], (std::pair<std::string, std::string>{
                        "cloud_sync_status_changed", R"({"state":"synced","last_sync_ms":)" +
                                                         std::to_string(*status.last_sync_ms) +
                                                         R"(,"conflict_count":0,"outbox_size":0})"}));

  // The second pass reads the device id back.
  EXPECT_EQ(engine->pass(events).kind, K::Completed);
  EXPECT_EQ(device_id(), device);
}

TEST_F(Engine, ConflictsFromPushAndPullAddUp) {
  const std::string project = add_project();
  add_squad(project, true);
  const std::string local = add_squad(project, false, "local");
  cloud.set("push", "200", R"({"accepted":1,"conflicts":[{"table":"squad"},{"table":"squad"}]})");
  cloud.set("pull", "200",
            ordered_json{{"rows", {{{"id", local}, {"table", "squad"}, {"payload", {{"name", "older"}}},
                                    {"lamport_clock", -1}, {"device_id", "OTHER"}}}},
                         {"has_more", false}}
                .dump());
  EXPECT_EQ(engine->pass(events), (TickOutcome{K::Completed, 3, false}));
  EXPECT_EQ(engine->status().state, SyncState::Conflict);
  EXPECT_EQ(engine->status().conflict_count, 3u);
  EXPECT_EQ(engine->pass(events), (TickOutcome{K::Completed, 1, false}));
  EXPECT_EQ(engine->status().conflict_count, 4u);
  // syncing, conflict, syncing, conflict
  EXPECT_EQ(events.count("cloud_sync_status_changed"), 4u);
  EXPECT_EQ(saturating_add_conflicts(4'294'967'290u, 10), 4'294'967'295u);
}

TEST_F(Engine, RetryablePushGoesToTheOutboxAndThePassIsNotASuccess) {
  const std::string project = add_project();
  const std::string squad = add_squad(project, true);
  // A good pass first, so there is a last_sync_ms to keep.
  cloud.set("push", "200", R"({"accepted":1})");
  ASSERT_EQ(engine->pass(events).kind, K::Completed);
  const auto good = engine->status();
  ASSERT_EQ(good.state, SyncState::Synced);
  ASSERT_TRUE(pool().execute("UPDATE squad SET dirty = 1 WHERE id = ?1", {squad}));

  core::log::Capture logs;
  cloud.set("push", "500");
  const auto outcome = engine->pass(events);
  EXPECT_EQ(outcome, (TickOutcome{K::Completed, 0, true, true}));
  EXPECT_EQ(dirty_of(squad), 1);
  auto entries = pending(pool(), 10);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1u);
  const auto pushes = cloud.seen();
  EXPECT_EQ((*entries)[0].idempotency_key, pushes[pushes.size() - 2].header("Idempotency-Key"));
  EXPECT_EQ((*entries)[0].payload_json, pushes[pushes.size() - 2].body);
  EXPECT_EQ((*entries)[0].attempts, 1);
  EXPECT_EQ(cloud.count("/v1/sync/pull"), 2u) << "the project is still pulled";
  EXPECT_EQ(logs.count_message("push retryable error; enqueued to outbox"), 1u);
  for (const auto& line : logs.lines()) EXPECT_EQ(line.find("CANARY"), std::string::npos) << line;

  const auto after = engine->status();
  EXPECT_EQ(after.state, SyncState::Offline);
  EXPECT_EQ(after.last_sync_ms, good.last_sync_ms);
  EXPECT_EQ(after.outbox_size, 1);

  // While its entry waits, the squad is not pushed again under another key.
  EXPECT_EQ(engine->pass(events), (TickOutcome{K::Completed, 0, true, true}));
  const auto again = cloud.seen();
  ASSERT_EQ(again.size(), pushes.size() + 2);
  EXPECT_EQ(again[again.size() - 2].header("Idempotency-Key"), (*entries)[0].idempotency_key);

  // Next pass: the drain delivers it with the first key, which also clears the squad.
  cloud.set("push", "200", R"({"accepted":1})");
  EXPECT_EQ(engine->pass(events), (TickOutcome{K::Completed, 0, false}));
  EXPECT_EQ(*pending_count(pool()), 0);
  EXPECT_EQ(dirty_of(squad), 0);
  const auto resent = cloud.seen();
  ASSERT_EQ(resent.size(), again.size() + 2);
  EXPECT_EQ(resent[resent.size() - 2].header("Idempotency-Key"), (*entries)[0].idempotency_key);
  EXPECT_EQ(engine->status().state, SyncState::Synced);
}

TEST_F(Engine, UnauthorizedRaisesAuthLostOnceAndStopsThePass) {
  for (int i = 0; i < 3; ++i) add_squad(add_project(), true);
  cloud.set("push", "200,401");
  EXPECT_EQ(engine->pass(events), TickOutcome{K::AuthLost});
  EXPECT_EQ(events.count("cloud-auth-lost"), 1u);
  for (const auto& [name, payload] : events.all()) {
    if (name == "cloud-auth-lost") {
      EXPECT_EQ(payload, "null");
    }
  }
  EXPECT_EQ(cloud.count("/v1/sync/push"), 2u);
  EXPECT_EQ(cloud.count("/v1/sync/pull"), 1u) << "only the first project was pulled";
  EXPECT_EQ(engine->status().state, SyncState::Offline);
}

TEST_F(Engine, PermanentPushErrorKeepsRowsDirtyWithoutOutbox) {
  const std::string squad = add_squad(add_project(), true);
  core::log::Capture logs;
  cloud.set("push", "422");
  EXPECT_EQ(engine->pass(events), (TickOutcome{K::Completed, 0, true}));
  EXPECT_EQ(dirty_of(squad), 1);
  EXPECT_EQ(*pending_count(pool()), 0);
  EXPECT_EQ(logs.count_message("push permanent error; rows remain dirty for ops review"), 1u);
  EXPECT_TRUE(logs.contains("conflict: upstream said [REDACTED:anthropic]"));
  EXPECT_FALSE(logs.contains("CANARY"));
  EXPECT_EQ(engine->status().state, SyncState::Offline);
  EXPECT_FALSE(engine->status().last_sync_ms);
}

TEST_F(Engine, FailedPullIsNotReportedAsSuccess) {
  add_project();
  cloud.set("pull", "500");
  EXPECT_EQ(engine->pass(events), (TickOutcome{K::Completed, 0, true, true}));
  EXPECT_EQ(engine->status().state, SyncState::Offline);
  EXPECT_FALSE(engine->status().last_sync_ms);
}

TEST_F(Engine, PassesFromSeveralThreadsRunOneAtATime) {
  const std::string project = add_project();
  for (int i = 0; i < 5; ++i) add_squad(project, true);
  cloud.set("push", "200", R"({"accepted":5})");
  std::vector<std::thread> passes;
  for (int i = 0; i < 4; ++i) passes.emplace_back([this] { engine->pass(events); });
  for (auto& t : passes) t.join();
  EXPECT_EQ(engine->status().state, SyncState::Synced);
  EXPECT_EQ(*pool().query_one("SELECT COUNT(*) FROM squad WHERE dirty = 1")->int64(0), 0);
  EXPECT_EQ(cloud.count("/v1/sync/push"), 1u) << "the squads went once, under one key";
  EXPECT_EQ(cloud.count("/v1/sync/pull"), 4u);
  const auto all = events.all();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back().second.find(R"({"state":"synced")"), 0u);
}

TEST_F(Engine, ForcedPassThroughTheCommandRecordsItsOutcome) {
  add_project();
  state->sync_engine.set(engine);
  auto recorder = std::make_shared<test::RecordingEvents>();
  state->events = recorder;
  CommandTable table;
  register_cloud_sync_commands(table);
  EXPECT_EQ(table.call(*state, "cloud_sync_status", "{}", nullptr)->dump(), kInitial);
  EXPECT_EQ(table.call(*state, "cloud_sync_force_now", "{}", nullptr)->dump(), "null");
  ASSERT_TRUE(eventually([&] { return recorder->count("cloud_sync_status_changed") == 2; }));
  const auto status = *table.call(*state, "cloud_sync_status", "{}", nullptr);
  EXPECT_EQ(status["state"], "synced");
  EXPECT_TRUE(status["last_sync_ms"].is_number_integer());
  ASSERT_TRUE(enqueue(pool(), "E1", "K1", "P", "{}", 1));
  ASSERT_TRUE(enqueue(pool(), "E2", "K2", "P", "{}", 1));
  ASSERT_TRUE(mark_failed(pool(), "E2", 1, "x"));
  EXPECT_EQ(table.call(*state, "cloud_sync_outbox_size", "{}", nullptr)->dump(), "1");
}

TEST(SyncCommands, TheCommandTableHoldsAllFortyNine) {
  CommandTable table;
  register_all_commands(table);
  EXPECT_EQ(table.names().size(), 49u);
  for (const char* name : {"cloud_sync_status", "cloud_sync_force_now", "cloud_sync_outbox_size"}) {
    EXPECT_TRUE(table.contains(name)) << name;
  }
}

TEST_F(Engine, EmptySlotAnswersTheInitialStatusEveryTime) {
  CommandTable table;
  register_cloud_sync_commands(table);
  add_project();
  EXPECT_EQ(table.call(*state, "cloud_sync_force_now", "{}", nullptr)->dump(), "null");
  // The forced pass on its engine of one call has pulled: still the initial status.
  ASSERT_TRUE(eventually([&] { return cloud.answered("/v1/sync/pull") == 1; }));
  EXPECT_EQ(table.call(*state, "cloud_sync_status", "{}", nullptr)->dump(), kInitial);
}

TEST_F(Engine, LoopWaitsOnePeriodThenRuns) {
  add_project();
  const auto started = std::chrono::steady_clock::now();
  engine->start(state->runtime->background(), std::make_shared<test::RecordingEvents>(), 300ms);
  ASSERT_TRUE(eventually([&] { return cloud.arrivals("/v1/sync/pull").size() >= 1; }, 3s));
  EXPECT_GE(cloud.arrivals("/v1/sync/pull")[0] - started, 300ms) << "no pass during the first period";
  // Two passes by themselves, each recorded.
  EXPECT_TRUE(eventually(
      [&] { return cloud.count("/v1/sync/pull") >= 2 && engine->status().state == SyncState::Synced; }, 3s));
}

TEST_F(Engine, TimedPassesBackOffAfterRetryableFailures) {
  add_squad(add_project(), true);
  cloud.set("push", "500");
  auto loop_events = std::make_shared<test::RecordingEvents>();
  // Long enough that a busy machine's scheduling delays stay well inside the bounds below.
  const auto period = 100ms;
  // The first request opens the HTTP transport module, about 10 ms more under the
  // sanitizers, which would make the first pass late and the gap after it short.
  (void)platform::http_send({.url = platform::join_url(cloud.base(), "/elsewhere")});
  engine->start(state->runtime->background(), loop_events, period);
  // Passes at 1, 2, 4 and 8 periods: each failure doubles the wait.
  ASSERT_TRUE(eventually([&] { return cloud.arrivals("/v1/sync/pull").size() >= 4; }, 5s));
  auto pulls = cloud.arrivals("/v1/sync/pull");
  const auto gap = [&](size_t i) { return pulls[i + 1] - pulls[i]; };
  // The first pass still prepares what later passes reuse, so its pull comes a little later.
  EXPECT_GE(gap(0), 0.7 * period);
  EXPECT_GE(gap(1), 1.8 * period);
  EXPECT_GE(gap(2), 3.8 * period);
  EXPECT_LT(gap(2), 7 * period);

  // A forced pass runs at once, back-off or not. Its pull is answered 503 asking
  // for two seconds, past the ten-period cap: nothing goes out until then, and a
  // forced pass meanwhile is answered with the wait instead of run.
  cloud.set("pull", "503_retry_after_2");
  const auto forced = std::chrono::steady_clock::now();
  EXPECT_FALSE(engine->request_pass(state->runtime->background(), loop_events));
  ASSERT_TRUE(eventually([&] { return cloud.arrivals("/v1/sync/pull").size() >= 5; }, 2s));
  // Well before the next timed pass, eight periods away.
  EXPECT_LT(cloud.arrivals("/v1/sync/pull")[4] - forced, 6 * period);
  ASSERT_TRUE(eventually([&] { return engine->status().next_try_ms.has_value(); }, 2s));
  const auto wait = engine->request_pass(state->runtime->background(), loop_events);
  ASSERT_TRUE(wait);
  EXPECT_EQ(wait, engine->status().next_try_ms);
  EXPECT_GE(*wait, core::now_ms() + 500);
  EXPECT_LE(*wait, core::now_ms() + 2100);
  const size_t pushes_then = cloud.count("/v1/sync/push");

  // A pass that goes through resets the back-off: the timed passes come every period again.
  cloud.set("push", "200", R"({"accepted":1})");
  cloud.set("pull", "200");
  ASSERT_TRUE(eventually([&] { return cloud.arrivals("/v1/sync/pull").size() >= 8; }, 5s));
  pulls = cloud.arrivals("/v1/sync/pull");
  EXPECT_GE(pulls[5] - pulls[4], 1900ms) << "the service asked for two seconds";
  EXPECT_EQ(cloud.arrivals("/v1/sync/push").size(), pushes_then + 1) << "nothing went out during the wait";
  // A pass may be under way at any moment (its pull is seen before it ends): between two it is synced.
  EXPECT_TRUE(eventually([&] { return engine->status().state == SyncState::Synced; }, 3s));
}

TEST_F(Engine, AnEchoedTokenReachesNeitherTheDatabaseNorTheLog) {
  const std::string squad = add_squad(add_project(), true);
  core::log::Capture logs;
  cloud.set("push", "echo_500,echo_200");
  cloud.set("pull", "echo_500,echo_200");
  EXPECT_TRUE(engine->pass(events).degraded);
  EXPECT_TRUE(engine->pass(events).degraded);
  auto rows = pool().query("SELECT error_message FROM sync_outbox");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  const auto message = *(*rows)[0].opt_text(0);
  ASSERT_TRUE(message);
  EXPECT_TRUE(message->starts_with("json: ")) << *message;  // the 2xx that did not read
  const auto seen = cloud.seen();
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer " + kTokenCanary);
  EXPECT_GE(logs.count_message("push retryable error; enqueued to outbox"), 1u);
  EXPECT_EQ(logs.count_message("pull failed (next tick retries)"), 2u);
  EXPECT_TRUE(logs.contains("[REDACTED:session-token]"));
  for (const auto& line : logs.lines()) EXPECT_EQ(line.find(kTokenCanary), std::string::npos) << line;
  // Nowhere in the database files either (outbox, settings, cursors; the WAL too).
  for (const std::string suffix : {"", "-wal"}) {
    std::ifstream file(pool().file().string() + suffix, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(bytes.empty()) << suffix;
    EXPECT_EQ(bytes.find(kTokenCanary), std::string::npos) << suffix;
  }
  EXPECT_EQ(*pool().query_one("SELECT dirty FROM squad WHERE id = ?1", {squad})->int64(0), 1);
}

TEST_F(Engine, StopsWithinASecondWhileARequestHangs) {
  add_project();
  cloud.set("pull", "slow");
  auto slow_engine = std::make_shared<SyncEngine>(state->db, SyncClient(cloud.base()));  // the real 15 s time-out
  state->sync_engine.set(slow_engine);
  slow_engine->start(state->runtime->background(), std::make_shared<test::RecordingEvents>(), 50ms);
  // Arrived: the pull now hangs in the stand-in.
  ASSERT_TRUE(eventually([&] { return cloud.arrivals("/v1/sync/pull").size() >= 1; }, 3s));
  const auto started = std::chrono::steady_clock::now();
  stop_cloud_sync(*state);
  state->runtime->shutdown();
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_LT(took, 1s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  cloud.release();
}

}  // namespace
}  // namespace zelk::desktop::cloud_sync
