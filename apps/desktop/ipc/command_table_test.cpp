/*
 * Checks the command table from both entrances: call() in the test's own thread, and dispatch()
 * through a small real runtime. The fixture registers bodies that echo, throw or fail, and some
 * tests add their own. Thread hashes returned by the bodies tell where a call ran. For pool calls
 * the tests wait on a promise, while for inline calls they read the answer as soon as dispatch()
 * returns.
 */
#include "ipc/command_table.hpp"

#include <atomic>
#include <stop_token>

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <stdexcept>
#include <thread>

#include "state/app_state.hpp"
#include "state/runtime.hpp"

namespace zelk::desktop {
namespace {

using ojson = nlohmann::ordered_json;

class CommandTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state_ = std::make_shared<AppState>();
    state_->events = std::make_shared<NullEventSink>();
    state_->telemetry = std::make_shared<DiscardingTelemetry>();
    state_->runtime = std::make_shared<Runtime>(2, 1);
    // Returns the hash of the running thread beside the argument, so a test can tell the pool from
    // its own thread.
    table_.add("echo", [](AppState&, const Args& a) -> CommandOutcome {
      auto v = a.get<std::string>("v");
      if (!v) return std::unexpected(v.error());
      return ojson{{"v", *v}, {"thread", std::hash<std::thread::id>{}(std::this_thread::get_id())}};
    });
    table_.add("throws", [](AppState&, const Args&) -> CommandOutcome { throw std::runtime_error("kaput"); });
    table_.add("fails", [](AppState&, const Args&) -> CommandOutcome { return std::unexpected(CommandError::conflict("no")); });
  }

  std::shared_ptr<AppState> state_;
  CommandTable table_;
};

TEST_F(CommandTableTest, RefusesUnknownNamesBadArgsAndCatchesExceptions) {
  // The null body is never stored because the name is taken; the last check of this test shows
  // that the first echo still answers.
  EXPECT_FALSE(table_.add("echo", nullptr));
  EXPECT_EQ(table_.call(*state_, "nope", "{}", nullptr).error().to_json(), "command nope not found");
  // Empty text is read as {}, so the body does run and its exception comes back as Internal.
  EXPECT_EQ(table_.call(*state_, "throws", "", nullptr).error().to_json().dump(),
            R"({"kind":"internal","message":"internal: kaput","details":null})");
  // A JSON null also counts as {}, so the refusal comes from the body and not from the argument
  // check.
  EXPECT_EQ(table_.call(*state_, "fails", "null", nullptr).error().to_json()["kind"], "conflict");
  EXPECT_EQ(table_.call(*state_, "echo", "[1]", nullptr).error().to_json(),
            "invalid args for command `echo`: expected a JSON object of named arguments");
  // Text cut off after the colon fails in the parser, which gives a plain text and no
  // CommandError.
  EXPECT_TRUE(table_.call(*state_, "echo", "{\"v\":", nullptr).error().plain_text());
  EXPECT_EQ((*table_.call(*state_, "echo", R"({"v":"x"})", nullptr))["v"], "x");
}

TEST_F(CommandTableTest, DispatchRunsEachCallOnThePool) {
  std::promise<CommandOutcome> done;
  auto parsed = parse_strict_json(R"({"v":"y"})");
  table_.dispatch(state_, "echo", *parsed, nullptr, [&](CommandOutcome o) { done.set_value(std::move(o)); });
  // Blocks until the pool has answered, which also keeps the promise alive while the callback
  // refers to it.
  auto outcome = done.get_future().get();
  ASSERT_TRUE(outcome);
  EXPECT_EQ((*outcome)["v"], "y");
  EXPECT_NE((*outcome)["thread"], std::hash<std::thread::id>{}(std::this_thread::get_id()));
}

TEST_F(CommandTableTest, AStoppedCallIsNotRunAndStillAnswersOnce) {
  std::atomic<int> runs{0};
  table_.add("count", [&](AppState&, const Args& a) -> CommandOutcome {
    ++runs;
    return nlohmann::ordered_json(a.stop_token().stop_requested());
  });
  std::stop_source gone;
  // Stopped before dispatch, so the job finds the request however soon the pool picks it up.
  gone.request_stop();
  std::promise<CommandOutcome> stopped;
  table_.dispatch(state_, "count", *parse_strict_json("{}"), nullptr,
                  [&](CommandOutcome o) { stopped.set_value(std::move(o)); }, gone.get_token());
  auto outcome = stopped.get_future().get();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().to_json(), "command count stopped");
  // The body counts its runs, so zero proves that the refusal came from dispatch() and not from
  // the command.
  EXPECT_EQ(runs.load(), 0);

  std::stop_source live;
  std::promise<CommandOutcome> ran;
  table_.dispatch(state_, "count", *parse_strict_json("{}"), nullptr,
                  [&](CommandOutcome o) { ran.set_value(std::move(o)); }, live.get_token());
  auto answered = ran.get_future().get();
  ASSERT_TRUE(answered);
  // The body returns its own view of the stop flag, which is false because nobody asked this
  // source to stop.
  EXPECT_EQ(*answered, false);
  EXPECT_EQ(runs.load(), 1);
}

TEST_F(CommandTableTest, InlineCommandsAndUnknownNamesAnswerBeforeDispatchReturns) {
  table_.add(
      "here", [](AppState&, const Args&) -> CommandOutcome {
        return nlohmann::ordered_json(std::hash<std::thread::id>{}(std::this_thread::get_id()));
      },
      CommandRuns::Inline);
  EXPECT_TRUE(table_.runs_inline("here"));
  EXPECT_FALSE(table_.runs_inline("echo"));
  const auto me = std::hash<std::thread::id>{}(std::this_thread::get_id());
  struct Case {
    const char* name;
    bool stopped;
    ojson expected;  // the result, or the plain-text refusal
  };
  // The stopped "here" row shows that an inline command also honours the token, and is still
  // answered in this thread.
  for (const Case& c : {Case{"here", false, ojson(me)}, Case{"here", true, ojson("command here stopped")},
                        Case{"nope", false, ojson("command nope not found")}}) {
    std::stop_source stop;
    if (c.stopped) stop.request_stop();
    std::optional<CommandOutcome> got;
    table_.dispatch(state_, c.name, *parse_strict_json("{}"), nullptr, [&](CommandOutcome o) { got = std::move(o); },
                    stop.get_token());
    // There is no waiting here: got can only be filled at this point if the callback ran before
    // dispatch() returned.
    ASSERT_TRUE(got) << c.name << ": not answered on the dispatching thread";
    // The first star opens the optional and the second the outcome, giving the JSON result; a
    // refusal is compared through its own JSON.
    EXPECT_EQ(*got ? **got : got->error().to_json(), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace zelk::desktop
