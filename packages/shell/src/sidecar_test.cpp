/*
 * Runs real /bin/sh children through spawn_sidecar and checks what the listener hears: output
 * lines, exit code or signal, and the closing Terminated event. Events collects under a mutex what
 * the listener delivers, and each test that needs the end waits for it there before reading. Other
 * tests drop a live child or look up program paths.
 */
#include "zelk/shell/sidecar.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace zelk::shell {
namespace {

using namespace std::chrono_literals;
using Kind = SidecarEvent::Kind;

// The listener keeps a bare pointer to this object, so declare it before the child: locals are
// destroyed in reverse order, and the child then goes first.
struct Events {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<SidecarEvent> seen;
  SidecarListener listener() {
    return [this](const SidecarEvent& e) {
      std::lock_guard lock(mu);
      seen.push_back(e);
      cv.notify_all();
    };
  }
  // Returns false on timeout. The predicate looks at the last event only, so an event arriving
  // after Terminated would make the wait fail.
  bool wait_end(std::chrono::milliseconds limit = 5s) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, limit, [&] { return !seen.empty() && seen.back().kind == Kind::Terminated; });
  }
  std::vector<std::string> lines(Kind kind) {
    std::lock_guard lock(mu);
    std::vector<std::string> out;
    for (const auto& e : seen) {
      if (e.kind == kind) out.push_back(e.text);
    }
    return out;
  }
};

std::unique_ptr<SidecarChild> sh(const std::string& script, Events& events, SidecarOptions options = {}) {
  // Replaces any args the caller set; the other options, such as env, pass through.
  options.args = {"-c", script};
  auto child = spawn_sidecar("/bin/sh", std::move(options), events.listener());
  EXPECT_TRUE(child) << child.error();
  return child ? std::move(*child) : nullptr;
}

TEST(Sidecar, ReportsLinesOfBothStreamsThenItsEnd) {
  Events events;
  SidecarOptions options;
  options.env = std::vector<std::string>{"ONLY=this"};
  auto child = sh("read line; echo \"got $line\"; printf 'e1\\r\\ne2' >&2; echo \"$ONLY ${HOME:-nohome}\"; exit 3",
                  events, options);
  // The newline matters: the script's read waits for a complete line.
  ASSERT_TRUE(child->write("hello\n"));
  ASSERT_TRUE(events.wait_end());
  EXPECT_EQ(events.lines(Kind::Stdout), (std::vector<std::string>{"got hello", "this nohome"}));
  // The carriage return is dropped, and e2 counts as a line although no newline ends it.
  EXPECT_EQ(events.lines(Kind::Stderr), (std::vector<std::string>{"e1", "e2"}));
  std::lock_guard lock(events.mu);
  EXPECT_EQ(events.seen.back().code, 3);
  EXPECT_FALSE(events.seen.back().signal);
  EXPECT_FALSE(child->running());
}

TEST(Sidecar, DroppingItEndsAChildThatIgnoresItsInput) {
  Events events;
  auto child = sh("trap '' TERM; sleep 60", events);
  const pid_t pid = child->pid();
  const auto t0 = std::chrono::steady_clock::now();
  child.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
  // Signal 0 only probes the pid. An unreaped zombie would still answer 0, so the child must be
  // reaped too.
  EXPECT_NE(::kill(pid, 0), 0) << "the child lives on";
}

TEST(Sidecar, AKilledChildReportsItsSignal) {
  Events events;
  auto child = sh("kill -9 $$", events);
  ASSERT_TRUE(events.wait_end());
  std::lock_guard lock(events.mu);
  EXPECT_EQ(events.seen.back().signal, 9);
  EXPECT_FALSE(events.seen.back().code);
}

TEST(Sidecar, IsNamedByTheBundleAndFoundBesideTheExecutableOnly) {
  BundleSection bundle;
  bundle.external_bins = {"binaries/zelk-mcp-server"};
  EXPECT_EQ(*sidecar_path(bundle, "zelk-mcp-server", "/opt/zelk"), "/opt/zelk/zelk-mcp-server");
  auto beside = sidecar_path(bundle, "zelk-mcp-server");
  ASSERT_TRUE(beside);
  std::error_code ec;
  EXPECT_EQ(beside->parent_path(), std::filesystem::read_symlink("/proc/self/exe", ec).parent_path());
  EXPECT_EQ(sidecar_path(bundle, "other").error(), "no companion program other in the bundle configuration");

  Events events;
  EXPECT_EQ(spawn_sidecar("sh", {}, events.listener()).error(), "program path `sh` is not absolute");
  // A program that cannot be started shows up as a failed result here, not as an event.
  EXPECT_FALSE(spawn_sidecar("/nonexistent/zelk-mcp-server", {}, events.listener()));
}

}  // namespace
}  // namespace zelk::shell
