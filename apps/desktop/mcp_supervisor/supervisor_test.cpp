#include "mcp_supervisor/supervisor.hpp"

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>

#include <gtest/gtest.h>

#include "zelk/core/log.hpp"
#include "zelk/testing/eventually.hpp"
#include "zelk/testing/temp_dir.hpp"

namespace zelk::desktop {
namespace {

using namespace std::chrono_literals;

// Records mcp:health payloads in arrival order.
struct Events {
  // Guards `seen`, which is filled from the thread calling start() and from the watcher thread.
  std::mutex mu;
  std::vector<std::string> seen;
  // The sink captures `this`, so the recorder must outlive the supervisor using it; fixture
  // members do, as the supervisors are locals of the test body.
  McpEventSink sink() {
    return [this](std::string_view name, const nlohmann::ordered_json& payload) {
      std::lock_guard lock(mu);
      seen.push_back(std::string(name) + "=" + payload.get<std::string>());
    };
  }
  std::vector<std::string> get() {
    std::lock_guard lock(mu);
    return seen;
  }
  // Polls every 10 ms and returns once at least n events are there, so it does not show that no
  // further ones follow.
  bool wait_for(size_t n, std::chrono::milliseconds limit = 5s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (get().size() >= n) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
};

class Supervisor : public ::testing::Test {
 protected:
  // Plants both withheld variables, so that the fake's report of them as absent proves the
  // filtering.
  void SetUp() override {
    ::setenv("ZELK_CLOUD_SESSION_TOKEN", "tok-should-not-leak", 1);
    ::setenv("ZELK_POSTHOG_KEY", "phc-should-not-leak", 1);
  }
  void TearDown() override {
    ::unsetenv("ZELK_FAKE_MCP_MODE");
    ::unsetenv("ZELK_CLOUD_SESSION_TOKEN");
    ::unsetenv("ZELK_POSTHOG_KEY");
  }
  // The grace is shorter than the default 1000 ms to keep the wait for running brief.
  McpSupervisor::Options opts(std::chrono::milliseconds grace = 300ms) {
    return {.binary = ZELK_FAKE_MCP_SERVER, .grace = grace};
  }
  core::log::Capture logs;
  Events events;
};

TEST_F(Supervisor, StartingThenRunningAndStderrLogged) {
  ::setenv("ZELK_FAKE_MCP_MODE", "chatty", 1);
  McpSupervisor sup(events.sink(), opts());
  EXPECT_EQ(sup.state(), McpHealth::Stopped);
  ASSERT_TRUE(sup.start());
  ASSERT_TRUE(events.wait_for(2));
  EXPECT_EQ(events.get(), (std::vector<std::string>{"mcp:health=starting", "mcp:health=running"}));
  EXPECT_EQ(sup.state(), McpHealth::Running);
  ASSERT_TRUE(sup.pid());

  sup.replay_health();
  ASSERT_TRUE(events.wait_for(3));
  EXPECT_EQ(events.get().back(), "mcp:health=running");

  sup.stop();  // closes stdin: the fake serves until end of input
  // The child's last stderr line is logged by the reader after stop returns.
  EXPECT_TRUE(zelk::testing::eventually([&] { return logs.count_message("end of input") >= 1; }))
      << "the child saw end of input on stop";
  EXPECT_EQ(events.get().size(), 3u) << "stop emits nothing";
  const std::string all = ::testing::PrintToString(logs.lines());
  EXPECT_GE(logs.count_message("fake-mcp argc=1 session_token=absent posthog_key=absent"), 1u) << all;
  EXPECT_GE(logs.count_message("second line"), 1u);
  EXPECT_GE(logs.count_message("[REDACTED:anthropic]"), 1u);
  EXPECT_FALSE(logs.contains("CANARY"));
  for (const auto& e : logs.events()) {
    if (e["target"] != "zelk.mcp.supervisor") continue;
    EXPECT_NE(e["fields"]["message"], "mcp-server: ") << "empty lines are not logged";
  }
}

TEST_F(Supervisor, FailureRoads) {
  struct Case {
    const char* name;
    std::string binary;
    const char* mode;
    std::vector<std::string> expected;
  };
  // The grace below is 200 ms, so `die:500` is expected to reach running before it fails, while
  // `exit` falls inside the grace.
  const Case cases[] = {
      {"missing binary", "/nonexistent/zelk-mcp-server", "serve", {"mcp:health=starting", "mcp:health=failed"}},
      {"exits at once", ZELK_FAKE_MCP_SERVER, "exit", {"mcp:health=starting", "mcp:health=failed"}},
      {"dies after running", ZELK_FAKE_MCP_SERVER, "die:500",
       {"mcp:health=starting", "mcp:health=running", "mcp:health=failed"}},
  };
  for (const auto& c : cases) {
    // A fresh recorder for each case keeps the sequences apart; the fixture's log capture spans
    // the whole loop.
    Events ev;
    ::setenv("ZELK_FAKE_MCP_MODE", c.mode, 1);
    McpSupervisor sup(ev.sink(), {.binary = c.binary, .grace = 200ms});
    const bool spawned = sup.start().has_value();
    // A child that exits at once still counts as spawned: its failure comes later, as an event and
    // not as start()'s result.
    EXPECT_EQ(spawned, c.binary == ZELK_FAKE_MCP_SERVER) << c.name;
    ASSERT_TRUE(ev.wait_for(c.expected.size())) << c.name;
    // Leaves time for a surplus event to show up before the exact comparison.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(ev.get(), c.expected) << c.name;
    EXPECT_EQ(sup.state(), McpHealth::Failed) << c.name;
  }
  EXPECT_GE(logs.count_message("fatal: cannot open database"), 1u);
  EXPECT_GE(logs.count_message("exited during start-up (exit status 1)"), 1u);
}

TEST_F(Supervisor, BareNameIsNeverRunFromTheWorkingDirectory) {
  zelk::testing::TempDir dir("zelk-mcp-cwd");
  // A working copy under the bare name makes the test meaningful: if the name were resolved here,
  // the fake would run and log.
  std::filesystem::copy_file(ZELK_FAKE_MCP_SERVER, dir.path() / "zelk-mcp-server");
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  McpSupervisor sup(events.sink(), {.binary = "zelk-mcp-server", .grace = 300ms});
  auto started = sup.start();
  // Restored before the assertions, because a failing ASSERT returns at once and would leave the
  // process in the temporary directory.
  std::filesystem::current_path(before);
  ASSERT_FALSE(started);
  EXPECT_NE(started.error().find("not absolute"), std::string::npos) << started.error();
  EXPECT_EQ(events.get(), (std::vector<std::string>{"mcp:health=starting", "mcp:health=failed"}));
  EXPECT_FALSE(sup.pid());
  EXPECT_EQ(logs.count_message("fake-mcp"), 0u) << "the file in the working directory was run";
}

TEST_F(Supervisor, StopEndsAChildThatIgnoresEndOfInput) {
  // A child stuck in a sleep never reads stdin; stop must still end it.
  ::setenv("ZELK_FAKE_MCP_MODE", "die:60000", 1);
  McpSupervisor sup(events.sink(), opts(100ms));
  ASSERT_TRUE(sup.start());
  ASSERT_TRUE(events.wait_for(2));
  // Read before stop(), after which pid() returns nothing.
  const pid_t pid = *sup.pid();
  const auto t0 = std::chrono::steady_clock::now();
  sup.stop();
  // Five seconds is far below the child's 60000 ms, so passing means the child was ended, not
  // waited out.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
  // Signal 0 only probes. A zombie would still answer, so this also shows that the child was
  // reaped.
  EXPECT_NE(::kill(pid, 0), 0) << "child still alive";
}

TEST(SupervisorBinary, ResolvedBesideTheRunningExecutable) {
  auto path = McpSupervisor::default_binary();
  ASSERT_TRUE(path);
  EXPECT_EQ(path->filename(), "zelk-mcp-server");
  std::error_code ec;
  EXPECT_EQ(path->parent_path(), std::filesystem::read_symlink("/proc/self/exe", ec).parent_path());
}

}  // namespace
}  // namespace zelk::desktop
