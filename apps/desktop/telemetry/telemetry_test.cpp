#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "byok/loopback_server.hpp"
#include "byok/test_state.hpp"
#include "commands/settings.hpp"
#include "commands/telemetry.hpp"
#include "telemetry/consent.hpp"
#include "telemetry/handle.hpp"
#include "telemetry/posthog_client.hpp"
#include "telemetry/queue.hpp"
#include "zelk/core/log.hpp"

namespace zelk::desktop {
namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;

const std::string kCanary = "sk-ant-api03-CANARY" + std::string(30, 'z');

class Telemetry : public ::testing::Test {
 protected:
  void SetUp() override {
    srv.server.Post("/batch/", [this](const httplib::Request& req, httplib::Response& res) {
      ++hits;
      if (fail_with) res.status = fail_with;
      else res.set_content(R"({"status":1})", "application/json");
      last_body = req.body;
      if (slow) std::this_thread::sleep_for(600ms);
    });
    srv.start();
  }

  // The telemetry commands, and settings_set that stores consent too.
  testing::TestState make(TelemetryConfig cfg) {
    return testing::TestState(
        [](CommandTable& t) {
          register_telemetry_commands(t);
          register_settings_commands(t);
        },
        [cfg](const std::shared_ptr<db::DbPool>& pool) { return start_telemetry(pool, cfg); });
  }
  TelemetryConfig cfg() { return {.endpoint = srv.base(), .api_key = "phc_testkey", .timeout = 300ms}; }

  int64_t queued(testing::TestState& ts) { return (*ts.call("telemetry_queue_size")).get<int64_t>(); }
  // Consent without the flush that the command runs.
  static void consent(testing::TestState& ts) { ASSERT_TRUE(store_telemetry_opt_in(*ts.state->db, "true")); }
  CommandOutcome capture(testing::TestState& ts, const std::string& event, ordered_json props) {
    return ts.call("telemetry_capture", {{"event", event}, {"properties", std::move(props)}});
  }

  testing::LoopbackServer srv;
  core::log::Capture logs;
  std::atomic<int> hits{0};  // counted on arrival: the server's log runs only after a slow answer
  int fail_with = 0;
  bool slow = false;
  std::string last_body;
};

TEST_F(Telemetry, EventsAreRecordedOnlyOnceOptedInAndGoOutOnOptIn) {
  auto ts = make(cfg());
  ASSERT_TRUE(ts.state->telemetry->is_live());
  // A fresh install has not opted in: events are discarded and the callers succeed.
  ASSERT_TRUE(capture(ts, "install_completed", {{"time_to_value_ms", 1}}));
  telemetry_enqueue(*ts.state, "squad_created", {{"squad_id", "S0"}});
  EXPECT_EQ(queued(ts), 0);
  EXPECT_EQ(ts.state->db->query_one("SELECT COUNT(*) FROM posthog_queue")->int64(0).value(), 0);

  ASSERT_TRUE(ts.call("telemetry_set_opt_in", {{"optedIn", true}}));
  EXPECT_EQ(srv.count("/batch/"), 0u) << "nothing was recorded before the opt-in";
  ASSERT_TRUE(capture(ts, "install_completed", {{"time_to_value_ms", 1234}}));
  ASSERT_TRUE(capture(ts, "project_registered", R"({"project_id":"x"})"));  // the page sends JSON text
  telemetry_enqueue(*ts.state, "squad_created", {{"squad_id", "S1"}, {"token", kCanary}});
  EXPECT_EQ(queued(ts), 3);

  ASSERT_TRUE(ts.call("telemetry_set_opt_in", {{"optedIn", true}}));
  ASSERT_EQ(srv.count("/batch/"), 1u);
  EXPECT_EQ(queued(ts), 0);
  EXPECT_EQ(ts.state->db->query_one("SELECT value FROM settings WHERE key = 'telemetry_opt_in'")->text(0).value(),
            "true");

  const auto body = nlohmann::json::parse(last_body);
  EXPECT_EQ(body["api_key"], "phc_testkey");
  ASSERT_EQ(body["batch"].size(), 3u);
  const auto distinct =
      ts.state->db->query_one("SELECT value FROM settings WHERE key = 'telemetry_distinct_id'")->text(0).value();
  for (const auto& e : body["batch"]) {
    EXPECT_EQ("\"" + e["distinct_id"].get<std::string>() + "\"", distinct);
    EXPECT_EQ(e["properties"]["$lib"], "zelk-desktop");
    const std::string ts_text = e["timestamp"];
    EXPECT_EQ(ts_text.size(), 24u) << ts_text;
    EXPECT_EQ(ts_text.back(), 'Z');
  }
  EXPECT_EQ(body["batch"][0]["event"], "install_completed");
  EXPECT_EQ(body["batch"][0]["properties"]["time_to_value_ms"], 1234);
  EXPECT_EQ(body["batch"][1]["properties"]["value"], R"({"project_id":"x"})");
  EXPECT_EQ(body["batch"][2]["properties"]["token"], "[REDACTED:anthropic]");
  EXPECT_EQ(last_body.find("CANARY"), std::string::npos);
  EXPECT_EQ(ts.db_bytes().find("CANARY"), std::string::npos);

  // Sent rows are not sent again.
  ASSERT_TRUE(ts.call("telemetry_set_opt_in", {{"optedIn", true}}));
  EXPECT_EQ(srv.count("/batch/"), 1u);
}

TEST_F(Telemetry, DecliningOrSwitchingOffEmptiesTheQueue) {
  struct Case {
    const char* name;
    const char* command;
    ordered_json args;
  };
  const Case cases[] = {
      {"the telemetry command", "telemetry_set_opt_in", {{"optedIn", false}}},
      {"the settings command", "settings_set", {{"key", "telemetry_opt_in"}, {"value", " false"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ts = make(cfg());
    ASSERT_TRUE(ts.call("telemetry_set_opt_in", {{"optedIn", true}}));
    ASSERT_TRUE(capture(ts, "cost_analytics_viewed", {{"project_id", "P"}}));
    telemetry_enqueue(*ts.state, "project_registered", {{"project_id", "P"}});
    ASSERT_EQ(queued(ts), 2);

    ASSERT_TRUE(ts.call(c.command, c.args));
    EXPECT_EQ(queued(ts), 0);
    EXPECT_FALSE(telemetry_opted_in(*ts.state->db));
    ASSERT_TRUE(capture(ts, "cost_analytics_viewed", {{"project_id", "P"}}));
    telemetry_enqueue(*ts.state, "squad_created", {});
    EXPECT_EQ(queued(ts), 0);

    // A later opt-in has nothing from before to send.
    const int before = hits;
    ASSERT_TRUE(ts.call("telemetry_set_opt_in", {{"optedIn", true}}));
    EXPECT_EQ(hits, before);
  }
}

TEST_F(Telemetry, AnOptInStoredThroughSettingsSetIsReadTheSameByTheQueueAndTheFlush) {
  auto ts = make(cfg());
  // settings_set accepts any JSON text that reads as a boolean and stores it as given.
  ASSERT_TRUE(ts.state->db->execute("INSERT INTO settings (key, value, updated_at) VALUES ('telemetry_opt_in', ?1, 1) "
                                    "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                                    {" true\n"}));
  ASSERT_TRUE(capture(ts, "install_completed", {{"time_to_value_ms", 1}}));
  EXPECT_EQ(queued(ts), 1);
  auto* live = dynamic_cast<TelemetryHandle*>(ts.state->telemetry.get());
  ASSERT_NE(live, nullptr);
  (void)telemetry_flush(*live);
  EXPECT_EQ(srv.count("/batch/"), 1u);
  EXPECT_EQ(queued(ts), 0);
}

TEST_F(Telemetry, FailedFlushKeepsTheQueueAndOnlyLogs) {
  struct Case {
    const char* name;
    TelemetryConfig config;
    int status;
    bool slow;
    const char* logged;
    bool reaches_server;
  };
  const std::string dead = "http://127.0.0.1:" + std::to_string(testing::dead_port());
  const Case cases[] = {
      {"server error", cfg(), 500, false, "batch endpoint answered 500", true},
      {"slow server", cfg(), 0, true, "timed out", true},
      {"dead endpoint", {.endpoint = dead, .api_key = "phc_k", .timeout = 300ms}, 0, false, "telemetry flush failed", false},
      {"no project key", {.endpoint = srv.base(), .api_key = std::nullopt}, 0, false, "ZELK_POSTHOG_KEY is not set", false},
      {"plain http to a remote host", {.endpoint = "http://posthog.example.com", .api_key = "phc_k"}, 0, false,
       "refusing plain http://", false},
      {"built-in endpoint", {.endpoint = kDefaultPosthogEndpoint, .api_key = "phc_k"}, 0, false,
       "set ZELK_POSTHOG_ENDPOINT", false},
  };
  for (const auto& c : cases) {
    const int before = hits;
    fail_with = c.status;
    slow = c.slow;
    auto ts = make(c.config);
    consent(ts);
    ASSERT_TRUE(capture(ts, "cost_analytics_viewed", {{"range", "last7_days"}}));
    auto r = ts.call("telemetry_set_opt_in", {{"optedIn", true}});
    EXPECT_TRUE(r) << c.name << " must not fail the command";
    EXPECT_EQ(queued(ts), 1) << c.name;
    EXPECT_GE(logs.count_message(c.logged), 1u) << c.name << "\n" << ::testing::PrintToString(logs.lines());
    EXPECT_EQ(hits > before, c.reaches_server) << c.name;
  }
}

TEST_F(Telemetry, CaptureValidation) {
  auto ts = make(cfg());
  consent(ts);
  struct Case {
    std::string event;
    ordered_json properties;
    std::string message;
  };
  const std::string big(65'536 - 2, 'x');  // a JSON string of exactly 65,536 bytes
  const Case cases[] = {
      {"", {}, "validation failed on `event`: event name length must be 1..=200"},
      {std::string(201, 'a'), {}, "event name length must be 1..=200"},
      {"Project_Registered", {}, "event name must be lowercase ASCII + digits + `_` + `.` only"},
      {"has space", {}, "event name must be lowercase ASCII + digits + `_` + `.` only"},
      {"ok", big + "y", "validation failed on `properties`: properties payload exceeds 65536 bytes (got 65537)"},
  };
  for (const auto& c : cases) {
    auto got = capture(ts, c.event, c.properties);
    ASSERT_FALSE(got) << c.message;
    EXPECT_NE(testing::rejection_text(got).find(c.message), std::string::npos) << testing::rejection_text(got);
  }
  EXPECT_TRUE(capture(ts, std::string(200, 'a'), big));
  EXPECT_TRUE(capture(ts, "a.b_9", nullptr));
  EXPECT_EQ(queued(ts), 2);
  auto missing = ts.call("telemetry_capture", {{"event", "x"}});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().plain_text());
}

TEST_F(Telemetry, CapDropsTheOldestUnsentEvent) {
  auto ts = make(cfg());
  consent(ts);
  ASSERT_TRUE(ts.state->db->execute(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
      "INSERT INTO posthog_queue (event, properties_json, created_at) SELECT 'old_' || i, '{}', i FROM n",
      {kTelemetryQueueCap}));
  ASSERT_EQ(queued(ts), kTelemetryQueueCap);
  telemetry_enqueue(*ts.state, "newest", {});
  EXPECT_EQ(queued(ts), kTelemetryQueueCap);
  EXPECT_GE(logs.count_message("telemetry queue at cap; dropping oldest event"), 1u);
  auto oldest = ts.state->db->query_one("SELECT event FROM posthog_queue WHERE sent_at IS NULL ORDER BY id LIMIT 1");
  EXPECT_EQ(oldest->text(0).value(), "old_2");
  EXPECT_EQ(ts.state->db->query_one("SELECT COUNT(*) FROM posthog_queue WHERE event = 'newest'")->int64(0).value(), 1);
}

TEST_F(Telemetry, StubDiscardsAndEnqueueNeverFails) {
  testing::TestState stub(register_telemetry_commands);  // no telemetry: the discarding stub
  EXPECT_FALSE(stub.state->telemetry->is_live());
  EXPECT_TRUE(capture(stub, "install_completed", ordered_json::object()));
  EXPECT_TRUE(stub.call("telemetry_set_opt_in", {{"optedIn", true}}));
  EXPECT_EQ(queued(stub), 0);
  EXPECT_EQ(srv.seen().size(), 0u);

  // A queue that cannot be written: the caller still carries on.
  auto ts = make(cfg());
  consent(ts);
  ASSERT_TRUE(ts.state->db->execute("DROP TABLE posthog_queue"));
  telemetry_enqueue(*ts.state, "squad_created", {});
  size_t failures = 0;
  for (const auto& e : logs.events()) {
    if (e["fields"]["message"] != "telemetry enqueue failed") continue;
    ++failures;
    EXPECT_EQ(e["target"], "zelk.telemetry");
    EXPECT_NE(e["fields"]["error"].get<std::string>().find("posthog_queue"), std::string::npos) << e.dump();
  }
  EXPECT_EQ(failures, 1u) << ::testing::PrintToString(logs.lines());
}

TEST(TelemetryBatch, UrlAndEventShape) {
  EXPECT_EQ(posthog_batch_url("https://ph.example.com"), "https://ph.example.com/batch/");
  EXPECT_EQ(posthog_batch_url("https://ph.example.com/"), "https://ph.example.com/batch/");
  EXPECT_EQ(posthog_batch_url("https://ph.example.com/batch"), "https://ph.example.com/batch/");
  EXPECT_EQ(posthog_batch_url("https://ph.example.com/i/v0/batch/"), "https://ph.example.com/i/v0/batch/");
  const auto e = posthog_batch_event("x", nlohmann::json::array({1}), "D", 0);
  EXPECT_EQ(e["properties"]["value"], nlohmann::json::array({1}));
  EXPECT_EQ(e["timestamp"], "1970-01-01T00:00:00.000Z");
}

}  // namespace
}  // namespace zelk::desktop
