#include "shell_app/desktop_logging.hpp"
#include "zelk/testing/env.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "zelk/core/log.hpp"

namespace zelk::desktop {
namespace {

namespace log = zelk::core::log;

using Env = zelk::testing::ScopedEnv;

// Runs start-up with its error stream going to a temporary file; returns what it printed.
std::string start_up(DesktopLogging& logging) {
  std::FILE* err = std::tmpfile();
  logging = install_desktop_logging(err);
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
  EXPECT_TRUE(log::enabled(log::Level::Debug, "zelk.telemetry"));
  log::uninstall();
}

TEST(DesktopLogging, ExportsBesideTheLinesWhenTheEndpointIsSound) {
  Env flag("ZELK_DESKTOP_TELEMETRY", "1");
  // Nothing listens there; the exporter is set up all the same and only drops what it cannot send.
  Env endpoint("OTEL_EXPORTER_OTLP_ENDPOINT", "http://127.0.0.1:9");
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
    Env endpoint("OTEL_EXPORTER_OTLP_ENDPOINT", "bad");
    DesktopLogging logging;
    EXPECT_EQ(start_up(logging), "");
    EXPECT_FALSE(logging.exporting());
    EXPECT_EQ(log::installed_output().fd, -1);
    EXPECT_FALSE(log::enabled(log::Level::Error, "zelk"));
  }
}

}  // namespace
}  // namespace zelk::desktop
