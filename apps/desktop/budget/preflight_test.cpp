/*
 * Runs the preflight command against a loopback HTTP server and checks the JSON it answers, the
 * request it sends, and the logs and telemetry it leaves. The fixture starts the server, points
 * the environment at it and registers the budget commands in a test state. Tests then set the
 * canned status, body or delay and call the command by name. Bad, failed or late answers must all
 * become one fixed fallback, while a missing session token is an error.
 */
#include "budget/preflight.hpp"

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "byok/loopback_server.hpp"
#include "byok/test_state.hpp"
#include "commands/budget.hpp"
#include "platform/http.hpp"
#include "state/recording_telemetry.hpp"
#include "state/runtime.hpp"
#include "zelk/core/log.hpp"

namespace zelk::desktop::budget {
namespace {

using nlohmann::ordered_json;

constexpr const char* kPath = "/v1/audit/budget/preflight";
// Compared as text, so key order counts. envelope_remaining_cents appears as null when it has no
// value, while projected_cost_cents and the unset tokens are left out.
const std::string kFallback =
    R"({"verdict":"allow","envelope_remaining_cents":null,"cohort_size":0,"cohort_kind":"desktop_timeout_fallback",)"
    R"("reason":"desktop_50ms_timeout","warning":"Preflight skipped due to network latency; squad will proceed with monitoring."})";

class Preflight : public ::testing::Test {
 protected:
  void SetUp() override {
    // A process's first request opens the HTTP transport module; the 50 ms deadline is for
    // the service's answer, so the module is in before the first timed call.
    {
      // A server of its own keeps this request out of srv.seen(), which tests compare with exact
      // counts.
      testing::LoopbackServer warm;
      warm.server.Get("/", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
      warm.start();
      ASSERT_TRUE(platform::http_send({.url = warm.base() + "/"}));
    }
    // The handler reads the fixture's fields when a request arrives, so a test can change the
    // answer between two calls without a new route.
    srv.server.Post(kPath, [this](const httplib::Request&, httplib::Response& res) {
      if (delay_ms) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
      res.status = status;
      res.set_content(body, "application/json");
    });
    // The port is chosen in start(), so base() is useful only afterwards. The command must drop
    // the extra slashes put into the URL variable, because a test expects the server to see
    // exactly kPath.
    srv.start();
    ::setenv("ZELK_CLOUD_API_URL", (srv.base() + "///").c_str(), 1);
    ::setenv("ZELK_CLOUD_SESSION_TOKEN", "tok-9", 1);
  }
  void TearDown() override {
    // The handler reads members declared after the server: no request may be in flight
    // once they are destroyed.
    srv.stop();
    ::unsetenv("ZELK_CLOUD_API_URL");
    ::unsetenv("ZELK_CLOUD_SESSION_TOKEN");
  }
  CommandOutcome call(ordered_json request = {{"project_id", "p1"}, {"template_kind", "feature"}, {"task_count", 3}}) {
    return ts.call("squad_budget_preflight", {{"request", request}});
  }

  testing::LoopbackServer srv;
  core::log::Capture logs;
  std::shared_ptr<testing::RecordingTelemetry> telemetry = std::make_shared<testing::RecordingTelemetry>();
  // The factory hands out the same recorder the fixture holds, so tests can read what was
  // reported. telemetry must stay declared above ts, whose initializer copies it.
  testing::TestState ts{register_budget_commands, [t = telemetry](const auto&) { return t; }};
  int delay_ms = 0;
  int status = 200;
  std::string body = R"({"verdict":"warn","cohort_size":12,"cohort_kind":"team","extra":true,"reason":null})";
};

TEST_F(Preflight, PassesTheServiceAnswerThrough) {
  auto first = call();
  ASSERT_TRUE(first) << testing::rejection_text(first);
  EXPECT_EQ(first->dump(), R"({"verdict":"warn","envelope_remaining_cents":null,"cohort_size":12,"cohort_kind":"team"})");

  // The keys arrive in the reverse of the output order, which shows that the answer is rebuilt,
  // not forwarded as text. 4294967295 is the largest value a uint32_t holds, and -5 shows that a
  // negative remainder is accepted.
  body = R"({"warning":"w","reason":"r","expires_at":"e","confirmation_token":"c","override_token":"o",)"
         R"("cohort_kind":"k","cohort_size":4294967295,"envelope_remaining_cents":-5,"projected_cost_cents":9,"verdict":"block"})";
  auto full = call({{"project_id", "p1"}, {"template_kind", "feature"}, {"task_count", 3}, {"provider", "claude_code"}});
  ASSERT_TRUE(full) << testing::rejection_text(full);
  EXPECT_EQ(full->dump(),
            R"({"verdict":"block","projected_cost_cents":9,"envelope_remaining_cents":-5,"cohort_size":4294967295,)"
            R"("cohort_kind":"k","override_token":"o","confirmation_token":"c","expires_at":"e","reason":"r","warning":"w"})");

  const auto seen = srv.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].path, kPath);
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer tok-9");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  EXPECT_EQ(seen[0].body, R"({"project_id":"p1","template_kind":"feature","task_count":3})");
  EXPECT_EQ(seen[1].body, R"({"project_id":"p1","template_kind":"feature","task_count":3,"provider":"claude_code"})");
  EXPECT_EQ(seen[0].header("Idempotency-Key").size(), 26u);
  EXPECT_NE(seen[0].header("Idempotency-Key"), seen[1].header("Idempotency-Key"));
  EXPECT_TRUE(telemetry->events().empty());
}

TEST_F(Preflight, FailsOpenOnBadAnswers) {
  struct Case {
    int status;
    std::string body;
    std::string log;
  };
  // The 402 carries a well-formed block verdict, which must be ignored because of its status. The
  // 200 answers fail on content: a missing cohort_kind, a negative count, a fractional cent
  // amount, or text that is not JSON.
  const Case cases[] = {
      {402, R"({"verdict":"block","cohort_size":1,"cohort_kind":"k"})", "cloud responded non-2xx"},
      {500, "", "cloud responded non-2xx"},
      {200, R"({"verdict":"allow","cohort_size":1})", "response JSON parse failed"},
      {200, R"({"verdict":"allow","cohort_size":-1,"cohort_kind":"k"})", "response JSON parse failed"},
      {200, R"({"verdict":"allow","cohort_size":1,"cohort_kind":"k","projected_cost_cents":1.5})",
       "response JSON parse failed"},
      {200, "not json", "response JSON parse failed"},
      // Read by the strict rule: a repeated key or a NUL makes the answer unreadable.
      {200, R"({"verdict":"allow","verdict":"block","cohort_size":1,"cohort_kind":"k"})", "response JSON parse failed"},
      {200, std::string(R"({"verdict":"block","cohort_size":1,"cohort_kind":"k"})") + std::string(1, '\0') + "{}",
       "response JSON parse failed"},
  };
  for (const auto& c : cases) {
    status = c.status;
    body = c.body;
    // Several cases share a message, so the count must grow by exactly one from its value before
    // the call.
    const size_t before = logs.count_message(c.log);
    auto out = call();
    ASSERT_TRUE(out) << testing::rejection_text(out);
    EXPECT_EQ(out->dump(), kFallback) << c.body;
    EXPECT_EQ(logs.count_message(c.log), before + 1) << c.body;
  }
  bool status_field = false;
  for (const auto& e : logs.events()) status_field |= e["fields"].value("status", 0) == 402;
  EXPECT_TRUE(status_field);
  EXPECT_TRUE(telemetry->events().empty());

  ::setenv("ZELK_CLOUD_API_URL", "", 1);
  auto unusable = call();
  ASSERT_TRUE(unusable);
  EXPECT_EQ(unusable->dump(), kFallback);
  // The capture spans the whole test, so a count of one also shows that no earlier case was logged
  // as a failed send.
  EXPECT_EQ(logs.count_message("send failed"), 1u);
}

TEST_F(Preflight, SlowServiceTimesOutAfter50ms) {
  delay_ms = 400;
  const auto start = std::chrono::steady_clock::now();
  auto out = call();
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(out) << testing::rejection_text(out);
  EXPECT_EQ(out->dump(), kFallback);
  // The server holds its answer for 400 ms, so returning in under 350 ms proves the command did
  // not wait for it, with ample slack above the 50 ms deadline.
  EXPECT_LT(took, std::chrono::milliseconds(350));
  const auto events = telemetry->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "desktop_timeout_fallback");
  EXPECT_EQ(events[0].second.dump(),
            R"({"command":"squad_budget_preflight","reason":"desktop_50ms_timeout","timeout_ms":50})");
  EXPECT_EQ(logs.count_message("desktop_50ms_timeout"), 1u);
}

TEST_F(Preflight, NotSignedInSendsNothing) {
  ::unsetenv("ZELK_CLOUD_SESSION_TOKEN");
  auto out = call();
  ASSERT_FALSE(out);
  // Being signed out is a rejection, not the fallback, and no request may leave.
  EXPECT_NE(testing::rejection_text(out).find(R"("details":{"field":"auth","message":"Not signed in"})"),
            std::string::npos)
      << testing::rejection_text(out);
  EXPECT_EQ(srv.seen().size(), 0u);

  auto missing = call({{"project_id", "p1"}, {"template_kind", "feature"}});
  ASSERT_FALSE(missing);
  auto too_many = call({{"project_id", "p1"}, {"template_kind", "feature"}, {"task_count", 4294967296}});
  ASSERT_FALSE(too_many);
}

// An abandoned send is a job of the runtime: shutting down waits for it instead of
// leaving a thread behind that outlives the state.
TEST_F(Preflight, AnAbandonedSendEndsBeforeShutdownReturns) {
  // About 550 ms of the 600 ms send remain when call() gives up at 50 ms. shutdown() has to sit
  // through them, and the 300 ms bound leaves slack.
  delay_ms = 600;
  auto out = call();
  ASSERT_TRUE(out) << testing::rejection_text(out);
  EXPECT_EQ(out->dump(), kFallback);
  const auto started = std::chrono::steady_clock::now();
  ts.state->runtime->shutdown();
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
}

}  // namespace
}  // namespace zelk::desktop::budget
