#include "platform/child_process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "zelk/testing/env.hpp"
#include "zelk/testing/temp_dir.hpp"

namespace zelk::desktop::platform {
namespace {

using End = ChildRun::End;
using namespace std::chrono_literals;

ChildRun sh(const std::string& script, ChildSpec spec = {}) {
  spec.argv = {"sh", "-c", script};
  return run_child(spec);
}

TEST(RunChild, ExitStatusTailsAndEmptyStdin) {
  zelk::testing::TempDir dir;
  const auto run = sh("cat; pwd; printf abcdefgh >&2; exit 3", ChildSpec{.cwd = dir.path(), .keep_bytes = 4});
  EXPECT_EQ(run.end, End::Exited);
  EXPECT_EQ(run.code, 3);
  EXPECT_FALSE(run.succeeded());
  EXPECT_EQ(run.out, dir.path().string().substr(dir.path().string().size() - 3) + "\n") << "stdin reads as empty";
  EXPECT_EQ(run.err, "efgh") << "only the last bytes are kept";
  EXPECT_TRUE(sh("true").succeeded());
}

TEST(RunChild, SignalsTimeOutsAndSpawnFailures) {
  const auto killed = sh("kill -TERM $$");
  EXPECT_EQ(killed.end, End::Signalled);
  EXPECT_EQ(killed.code, SIGTERM);

  // The grandchild keeps the pipes open; the time-out ends the whole group.
  const auto started = std::chrono::steady_clock::now();
  const auto slow = sh("sleep 30 & sleep 30", ChildSpec{.timeout = 200ms});
  EXPECT_EQ(slow.end, End::TimedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);

  const auto missing = run_child(ChildSpec{.argv = {"/nonexistent/zelk-tool"}, .search_path = false});
  EXPECT_EQ(missing.end, End::SpawnFailed);
  EXPECT_NE(missing.code, 0);
  const auto bad_dir = sh("true", ChildSpec{.cwd = "/nonexistent/dir"});
  EXPECT_EQ(bad_dir.end, End::SpawnFailed);
}

TEST(RunChild, AGrandchildHoldingThePipesDoesNotHoldTheRun) {
  const auto started = std::chrono::steady_clock::now();
  const auto run = sh("sleep 5 & echo started; echo note >&2");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  EXPECT_EQ(run.end, End::Exited);
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out, "started\n");
  EXPECT_EQ(run.err, "note\n");
}

TEST(RunChild, AGrandchildThatKeepsWritingDoesNotHoldTheRunEither) {
  const auto started = std::chrono::steady_clock::now();
  const auto run = sh("(for i in $(seq 300); do echo tick; sleep 0.01; done) & echo started", ChildSpec{.keep_bytes = 64});
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  EXPECT_EQ(run.end, End::Exited);
  EXPECT_EQ(run.code, 0);
}

TEST(RunChild, NoTerminalToPromptOnAndGitNeverPrompts) {
  const auto run = sh("if (exec 3</dev/tty) 2>/dev/null; then echo tty; else echo none; fi; "
                      "echo \"$GIT_TERMINAL_PROMPT|$GIT_SSH_COMMAND\"");
  EXPECT_EQ(run.out, "none\n0|ssh -o BatchMode=yes\n");
  EXPECT_EQ(sh("echo \"$GIT_SSH_COMMAND\"", ChildSpec{.ssh_batch_mode = false}).out, "\n");
  {
    // A user's own ssh command is kept.
    zelk::testing::ScopedEnv own("GIT_SSH_COMMAND", "ssh -i /home/me/key");
    EXPECT_EQ(sh("echo \"$GIT_SSH_COMMAND\"").out, "ssh -i /home/me/key\n");
  }
  zelk::testing::ScopedEnv legacy("GIT_SSH", "/usr/local/bin/my-ssh");
  EXPECT_EQ(sh("echo \"${GIT_SSH_COMMAND-unset}\"").out, "unset\n");
}

}  // namespace
}  // namespace zelk::desktop::platform
