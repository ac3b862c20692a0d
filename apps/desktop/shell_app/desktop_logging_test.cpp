/*
 * Runs the desktop's logging start-up under different environment values and checks the text on
 * its error stream, whether an exporter is held, and the output and filter left in the
 * process-wide logger. The tests go through start_up, which captures that text in a temporary
 * file. The export test also starts a collector process and reads back, as JSON lines, what
 * reached it. The logger's set-up outlives a DesktopLogging, so a test that turns the flag on
 * calls log::uninstall; without it the next test would find the old output and filter.
 */
#include "shell_app/desktop_logging.hpp"
#include "zelk/testing/env.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "zelk/core/log.hpp"

namespace zelk::desktop {
namespace {

namespace log = zelk::core::log;

using Env = zelk::testing::ScopedEnv;

// Runs start-up with its error stream going to a temporary file; returns what it printed.
std::string start_up(DesktopLogging& logging, const char* exporter_module = ZELK_TEST_EXPORTER_MODULE) {
  std::FILE* err = std::tmpfile();
  logging = install_desktop_logging(err, exporter_module);
  // Back to the start to read what was just written; stdio also requires a reposition or flush
  // between writing and reading one stream.
  std::rewind(err);
  std::string text;
  char buf[512];
  while (size_t n = std::fread(buf, 1, sizeof buf, err)) text.append(buf, n);
  std::fclose(err);
  return text;
}

TEST(DesktopLogging, AMalformedEndpointFallsBackToTheLinesWithTheReason) {
  Env flag("ZELK_DESKTOP_TELEMETRY", "1");
  Env endpoint("OTEL_EXPORTER_OTLP_ENDPOINT", "collector:4317");
  DesktopLogging logging;
  EXPECT_EQ(start_up(logging),
            "observability init failed (OTLP unreachable, falling back to stdout): invalid OTLP endpoint "
            "`collector:4317`: the scheme must be http:// or https://\n");
  EXPECT_FALSE(logging.exporting());
  EXPECT_EQ(log::installed_output().fd, STDOUT_FILENO);
  // This test sets no ZELK_LOG, so the default filter is expected, which lets debug through for
  // zelk targets.
  EXPECT_TRUE(log::enabled(log::Level::Debug, "zelk.telemetry"));
  log::uninstall();
}

TEST(DesktopLogging, ExportsBesideTheLinesWhenTheEndpointIsSound) {
  Env flag("ZELK_DESKTOP_TELEMETRY", "1");
  // Nothing listens there; the exporter is set up all the same and only drops what it cannot send.
  Env endpoint("OTEL_EXPORTER_OTLP_ENDPOINT", "http://127.0.0.1:9");
  // Stricter than the default on purpose: info passes the default filter but not this one, so the
  // check on Info below can tell which is in force.
  Env filter("ZELK_LOG", "warn");
  DesktopLogging logging;
  EXPECT_EQ(start_up(logging), "");
  EXPECT_TRUE(logging.exporting());
  EXPECT_EQ(log::installed_output().fd, STDOUT_FILENO);
  EXPECT_FALSE(log::enabled(log::Level::Info, "zelk.telemetry")) << "ZELK_LOG sets the filter";
  logging = DesktopLogging{};  // flushed and stopped
  EXPECT_FALSE(logging.exporting());
  log::uninstall();
}

TEST(DesktopLogging, InstallsNothingUnlessTheFlagIsExactlyOne) {
  for (std::optional<const char*> value : {std::optional<const char*>{}, std::optional<const char*>{"true"},
                                           std::optional<const char*>{"1 "}}) {
    Env flag("ZELK_DESKTOP_TELEMETRY", value);
    // Trying to export to this endpoint would print a reason, so the empty text below shows that
    // it was never looked at.
    Env endpoint("OTEL_EXPORTER_OTLP_ENDPOINT", "bad");
    DesktopLogging logging;
    EXPECT_EQ(start_up(logging), "");
    EXPECT_FALSE(logging.exporting());
    EXPECT_EQ(log::installed_output().fd, -1);
    EXPECT_FALSE(log::enabled(log::Level::Error, "zelk"));
  }
}

// Whether a file whose name holds `name` is mapped into this process.
bool mapped(std::string_view name) {
  // Linux lists the path behind each file mapping here, so a shared library appears once the
  // loader has mapped it. Matching a substring also accepts names with a version suffix.
  std::ifstream maps("/proc/self/maps");
  std::stringstream text;
  text << maps.rdbuf();
  return text.str().find(name) != std::string::npos;
}

// The collector stand-in program: started on construction, its stdout read line by line.
class Collector {
 public:
  // The pipes are named from the child's side: it reads in[0] and writes out[1]. If a pipe cannot
  // be made, the members stay -1 and the destructor has nothing to close or wait for.
  Collector() {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // A copy of in[1] left open in the child would keep its own stdin from ever reaching end of
    // file.
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char* argv[] = {const_cast<char*>(ZELK_TEST_COLLECTOR), nullptr};
    if (posix_spawn(&pid_, ZELK_TEST_COLLECTOR, &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    // With this copy closed only the child holds the write end, so next() sees end of file when
    // the child exits instead of waiting out its timeout.
    close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }
  ~Collector() {
    // Closing comes before waiting: the child sees end of file on its stdin, while a wait with the
    // pipe still open could last for ever. stdout_ is closed last, so the child can still write
    // while it ends.
    if (stdin_ >= 0) close(stdin_);  // its end
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    if (stdout_ >= 0) close(stdout_);
  }
  Collector(const Collector&) = delete;
  Collector& operator=(const Collector&) = delete;

  // The next line, or nothing once `timeout` has passed.
  std::optional<nlohmann::json> next(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    // Fixed once, so output that trickles in does not extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      // One read may bring several lines. With "1\n2\n" buffered, this call returns 1 and erases
      // two characters; the next returns 2 without touching the pipe.
      if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
        // Parsing without exceptions: a malformed line comes back as a discarded value, not as an
        // empty optional.
        auto line = nlohmann::json::parse(buffer_.substr(0, nl), nullptr, false);
        buffer_.erase(0, nl + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd fd{stdout_, POLLIN, 0};
      // The test for zero or less must come first, since poll takes a negative timeout as no
      // limit.
      if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char chunk[4096];
      const ssize_t n = read(stdout_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  std::string buffer_;
};

TEST(DesktopLogging, TheExporterModuleIsLoadedOnlyWhenExportIsOnAndThenExports) {
  // Export off, in a fresh process (an earlier test of this one may have loaded the module).
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The threadsafe style runs the test program again for this statement, and _Exit hands the
  // verdict over as the exit code without running static destructors.
  EXPECT_EXIT(
      {
        Env off("ZELK_DESKTOP_TELEMETRY", std::optional<const char*>{});
        DesktopLogging logging = install_desktop_logging(stderr, ZELK_TEST_EXPORTER_MODULE);
        std::_Exit(!logging.exporting() && !mapped("libzelk_otlp_exporter") && !mapped("libgrpc") ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "")
      << "with export off neither the module nor gRPC is mapped";
  Collector collector;
  auto hello = collector.next();
  ASSERT_TRUE(hello && hello->is_string()) << "the collector stand-in did not start";
  // The first line is a JSON string; cutting the ten characters of "listening " leaves the
  // endpoint.
  const std::string endpoint = hello->get<std::string>().substr(std::string_view("listening ").size());
  Env flag("ZELK_DESKTOP_TELEMETRY", "1");
  Env where("OTEL_EXPORTER_OTLP_ENDPOINT", endpoint.c_str());
  Env delay("OTEL_BLRP_SCHEDULE_DELAY", "50");
  DesktopLogging logging;
  EXPECT_EQ(start_up(logging), "");
  ASSERT_TRUE(logging.exporting());
  EXPECT_TRUE(mapped("libzelk_otlp_exporter"));
  EXPECT_TRUE(mapped("libgrpc"));

  const auto span = zelk::core::trace::new_root();
  {
    // The record logged in this scope takes the span's ids, which the last check compares.
    zelk::core::trace::ScopedContext inside(span);
    log::info("zelk_desktop", "boot complete");
  }
  logging.record_span("desktop.cold_start", span, 1'000, 2'000, {{"ok", true}});
  // Stopped before anything is read, so both items have been flushed by the time the loop below
  // waits for them.
  logging = DesktopLogging{};  // flushed and stopped
  log::uninstall();

  std::vector<nlohmann::json> got;
  while (got.size() < 2) {
    auto line = collector.next();
    if (!line) break;
    got.push_back(*line);
  }
  ASSERT_EQ(got.size(), 2u) << "the collector saw too little";
  // The log record and the span may arrive in either order, so each is picked by its key.
  const auto& logged = got[0].contains("log") ? got[0] : got[1];
  const auto& spanned = got[0].contains("span") ? got[0] : got[1];
  EXPECT_EQ(logged.value("log", ""), "boot complete");
  EXPECT_EQ(spanned.value("span", ""), "desktop.cold_start");
  EXPECT_EQ(spanned["attributes"], nlohmann::json({{"ok", true}}));
  EXPECT_EQ(logged["trace_id"], spanned["trace_id"]) << "the record carries the span's ids";
}

TEST(DesktopLogging, AMissingExporterModuleFallsBackToTheLines) {
  Env flag("ZELK_DESKTOP_TELEMETRY", "1");
  Env endpoint("OTEL_EXPORTER_OTLP_ENDPOINT", "http://127.0.0.1:9");
  DesktopLogging logging;
  const std::string printed = start_up(logging, "/nonexistent/libzelk_otlp_exporter.so");
  // Only the start is compared, as the rest is the reason the loading failed. The endpoint is well
  // formed, which leaves the module as the cause.
  EXPECT_TRUE(printed.starts_with(
      "observability init failed (OTLP unreachable, falling back to stdout): cannot load the exporter module: "))
      << printed;
  EXPECT_FALSE(logging.exporting());
  EXPECT_EQ(log::installed_output().fd, STDOUT_FILENO);
  log::uninstall();
}

}  // namespace
}  // namespace zelk::desktop
