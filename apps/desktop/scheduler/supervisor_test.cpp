/*
 * Drives the task commands through the command layer and checks both the reply text and the
 * supervisor's state behind it. The fixture builds a test state with a recording telemetry sink,
 * and the tests put fake jobs and children straight into the supervisor's maps. Together they
 * cover empty maps, malformed ids, pause and resume with a child present, and a full cancel.
 */
#include "scheduler/supervisor.hpp"
#include "state/recording_telemetry.hpp"

#include <atomic>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "byok/test_state.hpp"
#include "commands/task.hpp"

namespace zelk::desktop {
namespace {

using testing::rejection_text;

using Recorder = testing::RecordingTelemetry;

// Counts calls instead of setting a flag, so a second abort would be noticed.
struct CountingAbort final : AbortHandle {
  void abort() override { ++aborts; }
  std::atomic<int> aborts{0};
};

// Stands in for a child process and records whether it was signalled; the tests expect that it
// never is.
struct IdleChild final : ChildProcessEntry {
  int pid() const override { return 0; }
  bool signal(int) override {
    signalled = true;
    return true;
  }
  bool signalled = false;
};

class TaskControls : public ::testing::Test {
 protected:
  // recorder is declared before ts and so is initialised first, which the lambda needs because it
  // copies the pointer while ts is being built.
  TaskControls()
      : recorder(std::make_shared<Recorder>()),
        ts(register_task_commands, [r = recorder](const std::shared_ptr<db::DbPool>&) { return r; }) {}

  TaskSupervisor& sup() { return *ts.state->supervisor; }
  // Folds success and failure into one string, so a test can compare either with a literal; a
  // command with no result gives "null".
  std::string call(const std::string& name, const nlohmann::ordered_json& args) {
    auto r = ts.call(name, args);
    return r ? r->dump() : rejection_text(r);
  }

  std::shared_ptr<Recorder> recorder;
  testing::TestState ts;
  core::Ulid id = core::Ulid::generate();
};

TEST_F(TaskControls, EmptyMapsAndBadIds) {
  const auto text = id.to_string();
  // Left without its ending on purpose: rfind(bad_id, 0) == 0 is a starts-with test, so the
  // parser's own detail after this point is not pinned.
  const std::string bad_id =
      R"({"kind":"validation","message":"validation failed on `task_id`: task_id is not a valid ULID")";
  for (const char* cmd : {"task_cancel", "task_pause", "task_resume"})
    EXPECT_EQ(call(cmd, {{"id", "abc"}}).rfind(bad_id, 0), 0u) << cmd << call(cmd, {{"id", "abc"}});
  // A well-formed id gets past parsing and reaches the supervisor, so the kind changes from
  // "validation" to "core".
  EXPECT_EQ(call("task_cancel", {{"id", text}}),
            R"({"kind":"core","message":"core: validation failed for task_id: no running task with that id","details":null})");
  for (const char* cmd : {"task_pause", "task_resume"})
    EXPECT_EQ(call(cmd, {{"id", text}}),
              R"({"kind":"core","message":"core: validation failed for task_id: no active child for task","details":null})");
  // The not-implemented answer comes even with a malformed id and an empty column, so neither
  // value is checked first. Leaving the column out, as below, is still an error.
  for (const char* column : {"done", ""})
    EXPECT_EQ(call("task_set_column", {{"id", "abc"}, {"column", column}}),
              R"({"kind":"not_implemented","message":"not implemented yet: task_set_column","details":null})");
  EXPECT_FALSE(ts.call("task_set_column", {{"id", text}}));
  EXPECT_TRUE(recorder->events().empty());
}

TEST_F(TaskControls, PauseAndResumeWithAChildAreNotImplementedAndKeepIt) {
  auto child = std::make_shared<IdleChild>();
  sup().children.with([&](auto& m) { m[id] = child; });
  EXPECT_EQ(call("task_pause", {{"id", id.to_string()}}),
            R"({"kind":"core","message":"core: not implemented: pause_task","details":null})");
  EXPECT_EQ(call("task_resume", {{"id", id.to_string()}}),
            R"({"kind":"core","message":"core: not implemented: resume_task","details":null})");
  // A refused pause or resume must leave the child entry in place.
  EXPECT_TRUE(sup().children.with([&](auto& m) { return m.contains(id); }));
  EXPECT_FALSE(child->signalled);
}

TEST_F(TaskControls, CancelAbortsOnceClearsBothMapsAndQueuesEvent) {
  auto job = std::make_shared<CountingAbort>();
  auto child = std::make_shared<IdleChild>();
  const auto other = core::Ulid::generate();
  sup().running.with([&](auto& m) {
    m[id] = job;
    // A second running task shows that cancel removes just the id it was given.
    m[other] = std::make_shared<CountingAbort>();
  });
  sup().children.with([&](auto& m) { m[id] = child; });

  // A lower-case id names the same task once parsed.
  std::string lower = id.to_string();
  // The cast to unsigned char is needed because tolower is undefined for negative char values.
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(call("task_cancel", {{"id", lower}}), "null");
  EXPECT_EQ(job->aborts, 1);
  // The child's entry is dropped without a signal being sent.
  EXPECT_FALSE(child->signalled);
  EXPECT_FALSE(sup().running.with([&](auto& m) { return m.contains(id); }));
  EXPECT_TRUE(sup().running.with([&](auto& m) { return m.contains(other); }));
  EXPECT_FALSE(sup().children.with([&](auto& m) { return m.contains(id); }));
  ASSERT_EQ(recorder->events().size(), 1u);
  EXPECT_EQ(recorder->events()[0].first, "task_cancelled");
  // The event carries the id as to_string prints it, not the lower-case text from the request.
  EXPECT_EQ(recorder->events()[0].second, (nlohmann::json{{"task_id", id.to_string()}}));

  // The entry is gone by now, so the repeat fails and neither the abort count nor the event list
  // grows.
  EXPECT_NE(call("task_cancel", {{"id", id.to_string()}}).find("no running task with that id"), std::string::npos);
  EXPECT_EQ(job->aborts, 1);
  EXPECT_EQ(recorder->events().size(), 1u);
}

}  // namespace
}  // namespace zelk::desktop
