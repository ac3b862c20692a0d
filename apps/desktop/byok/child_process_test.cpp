/*
 * Runs real shell commands through run_child and checks how each kind of ending is reported, along
 * with the kept output, the empty stdin and the working directory.
 */
#include "byok/child_process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "zelk/testing/temp_dir.hpp"

namespace zelk::desktop::byok {
namespace {

using End = ChildRun::End;
using namespace std::chrono_literals;

// argv is overwritten, so a spec passed in serves only for the other settings.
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
  // `cat` ends at once and adds nothing, so the four bytes kept are the last three of the
  // directory's path and the newline from `pwd`.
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
  const auto slow = sh("sleep 30 & sleep 30", ChildSpec{.timeout = 200ms, .own_process_group = true});
  EXPECT_EQ(slow.end, End::TimedOut);
  // Far below the 30 s sleeps, so it holds only if the kill reached the grandchild or the loop
  // stopped waiting for it.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);

  const auto missing = run_child(ChildSpec{.argv = {"/nonexistent/zelk-tool"}, .search_path = false});
  EXPECT_EQ(missing.end, End::SpawnFailed);
  EXPECT_NE(missing.code, 0);
  // A working directory that cannot be entered surfaces as a spawn failure, not as an exit status
  // of the shell.
  const auto bad_dir = sh("true", ChildSpec{.cwd = "/nonexistent/dir"});
  EXPECT_EQ(bad_dir.end, End::SpawnFailed);
}

}  // namespace
}  // namespace zelk::desktop::byok
