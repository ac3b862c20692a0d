/*
 * Runs parse_shell_config and parse_app_metadata over one probe file, then parse_shell_config over
 * altered copies and two short broken texts. The first test covers values, defaults and directive
 * order; the second compares whole error strings. Expected values and search strings depend on the
 * exact contents and spacing of the probe file, so an edit there can break both tests.
 */
#include "zelk/shell/shell_config.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace zelk::shell {
namespace {

// The path is relative to the working directory of the test run. A file that cannot be opened
// gives an empty string, which then shows up as a parse error.
std::string probe_config() {
  std::ifstream in("testdata/probe_shell.json");
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(ShellConfig, ReadsTheFileWithDefaultsForTheRest) {
  auto c = parse_shell_config(probe_config());
  ASSERT_TRUE(c) << c.error();
  const auto* w = find_window(*c, "main");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->width, 900);
  EXPECT_EQ(w->min_width, 640);
  // An optional holding 0 would still test true, so these two lines prove that no value was set at
  // all.
  EXPECT_FALSE(w->max_width);
  EXPECT_FALSE(w->x);
  EXPECT_TRUE(w->resizable && w->decorations && w->drag_drop && w->javascript && w->link_preview);
  EXPECT_FALSE(w->fullscreen || w->transparent || w->always_on_top || w->use_https_scheme);
  EXPECT_FALSE(w->devtools);
  // Directive order is the file's order.
  ASSERT_EQ(c->app.security.csp.size(), 7u);
  EXPECT_EQ(c->app.security.csp.front().name, "default-src");
  EXPECT_EQ(c->app.security.csp.back().name, "frame-src");
  EXPECT_EQ(csp_text(c->app.security.csp),
            "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; script-src 'self'; "
            "font-src 'self' data:; connect-src 'self' ipc: https://ipc.localhost; frame-src 'none'");
  EXPECT_EQ(c->plugins["shell"]["open"], true);

  // The same text goes through the second parser, which reads the package member that the first
  // one merely tolerates.
  auto m = parse_app_metadata(probe_config());
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->version.to_string(), "0.1.0-7");
  EXPECT_EQ(m->program_name, "zelk-shell-probe");
}

TEST(ShellConfig, RefusesMistakesInsteadOfKeepingDefaults) {
  const std::string base = probe_config();
  // Replaces the first occurrence only. If the pattern is missing, the check reports it and
  // replace throws std::out_of_range, so a case cannot run on unaltered text.
  auto with = [&](const std::string& from, const std::string& to) {
    std::string s = base;
    auto pos = s.find(from);
    EXPECT_NE(pos, std::string::npos) << from;
    return s.replace(pos, from.size(), to);
  };
  const std::pair<std::string, std::string> cases[] = {
      {with("\"title\": \"Shell Probe\"", "\"titel\": \"x\""), "unknown key config.app.windows[0].titel"},
      {with("\"0.1.0-7\"", "\"1.3\""), "config.version `1.3` is not a semantic version: expected major.minor.patch"},
      {with("\"minWidth\": 640", "\"minWidth\": 1640"), "config.app.windows[0] opens smaller than its minimum size"},
      {with("\"width\": 900", "\"width\": \"900\""), "config.app.windows[0].width must be a number"},
      // Sizes and places GTK takes as int: out of its range is refused, not converted.
      {with("\"width\": 900", "\"width\": 1e300"), "config.app.windows[0].width must be between 0 and 32767"},
      {with("\"minWidth\": 640", "\"minWidth\": -1"), "config.app.windows[0].minWidth must be between 0 and 32767"},
      {with("\"width\": 900", "\"width\": 900, \"x\": -99999"),
       "config.app.windows[0].x must be between -32768 and 32767"},
      {with("\"frontendDist\": \"proof\"", "\"frontendDist\": 1"), "config.build.frontendDist must be a string"},
      {"[1]", "config must be an object"},
      {"{", "the shell configuration is not valid JSON"},
      {with("\"width\": 900", "\"width\": 900, \"width\": 100"),
       "the shell configuration is not valid JSON: duplicate field `width`"},
      {base + std::string(1, '\0') + "{}",
       fmt::format("the shell configuration is not valid JSON: NUL byte at offset {}", base.size())},
  };
  for (const auto& [text, error] : cases) {
    auto c = parse_shell_config(text);
    // This has to be an ASSERT: calling error() on a result that holds a value is undefined.
    ASSERT_FALSE(c) << error;
    EXPECT_EQ(c.error(), error);
  }
}

}  // namespace
}  // namespace zelk::shell
