/*
 * Runs the installation check against small shell scripts in temporary directories, with PATH
 * pointed at them. The scripts append their path and arguments to a log, which shows which
 * candidate was started and how often. The last test goes through the registered command instead
 * of the function, and so covers the registry and the JSON reply as well.
 */
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "agents/check_installed.hpp"
#include "agents/registry.hpp"
#include "byok/test_state.hpp"
#include "commands/agents.hpp"
#include "zelk/testing/env.hpp"
#include "zelk/testing/temp_dir.hpp"

namespace zelk::desktop::agents {
namespace {

namespace fs = std::filesystem;
using zelk::testing::ScopedEnv;
using zelk::testing::TempDir;

// A fake tool that records where it ran from, with which arguments, and whether
// a withheld secret reached it.
void tool(const fs::path& path, std::string_view body = "") {
  // The doubled braces are fmt escapes for a shell expansion that adds " leaked" only if the
  // variable is set and not empty. The log lies two levels above the script, so calls() sees it
  // only for tools placed one directory below the temporary one.
  zelk::testing::write_file(path, fmt::format("#!/bin/sh\necho \"$0 $*${{ZELK_POSTHOG_KEY:+ leaked}}\" >> \"{}\"\n{}\n",
                                              (path.parent_path().parent_path() / "calls").string(), body));
  fs::permissions(path, fs::perms::owner_all);
}

std::string calls(const TempDir& d) { return zelk::testing::read_file(d.path() / "calls"); }

// Two unusable candidates come before the good one, and the search must pass over both.
TEST(CheckInstalled, SearchesPathInOrder) {
  TempDir d;
  const auto a = d.path() / "a", b = d.path() / "b", c = d.path() / "c";
  fs::create_directories(a / "claude");                             // a directory: skipped
  zelk::testing::write_file(b / "claude", "#!/bin/sh\n");           // not executable: skipped
  tool(c / "claude", "echo v1; echo oops >&2; exit 1");             // exit 1 still counts
  ScopedEnv path("PATH", fmt::format("{}:{}:{}", a.string(), b.string(), c.string()).c_str());
  ScopedEnv key("ZELK_POSTHOG_KEY", "secret");
  EXPECT_TRUE(check_installed_on_path("claude"));
  // The exact match shows a single start, by full path, with --version alone and without the
  // secret set above.
  EXPECT_EQ(calls(d), (c / "claude").string() + " --version\n");
}

TEST(CheckInstalled, TildeAndEmptyEntries) {
  TempDir d;
  tool(d.path() / "home" / "bin" / "aider");
  fs::create_directories(d.path() / "cwd" / "~" / "bin");
  tool(d.path() / "cwd" / "~" / "bin" / "cline");
  tool(d.path() / "cwd" / "opencode");
  const auto old_cwd = fs::current_path();
  // Relative PATH entries resolve against the working directory, so the test moves to where the
  // literal "~" directory and opencode lie.
  fs::current_path(d.path() / "cwd");
  {
    ScopedEnv home("HOME", (d.path() / "home").c_str());
    ScopedEnv path("PATH", "~/bin:/nonexistent");
    EXPECT_TRUE(check_installed_on_path("aider"));
    EXPECT_FALSE(check_installed_on_path("cline"));  // ~ expanded, so cwd's ~/bin is not looked at
    // "~user" is not expanded, so this is a relative directory that does not exist here, and aider
    // is no longer found.
    ScopedEnv user_path("PATH", "~user/bin");
    EXPECT_EQ(check_installed_on_path("aider").error().display(), "required binary `aider` not found on PATH");
  }
  {
    // An empty HOME cannot replace "~".
    ScopedEnv home("HOME", "");
    ScopedEnv path("PATH", "~/bin");
    EXPECT_TRUE(check_installed_on_path("cline"));  // tried as written, relative to cwd
    // The empty entry between the two colons stands for the working directory, where opencode
    // lies.
    ScopedEnv empty_entry("PATH", "/nonexistent::/x");
    EXPECT_TRUE(check_installed_on_path("opencode"));
  }
  {
    ScopedEnv path("PATH", std::nullopt);
    auto r = check_installed_on_path("opencode");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, core::CoreErrorKind::MissingBinary);
  }
  fs::current_path(old_cwd);
}

// Covers a link to a script, a file that is executable but cannot be loaded, and a tool that
// outlives its limit.
TEST(CheckInstalled, SymlinkQualifiesAndFailuresAreIo) {
  TempDir d;
  tool(d.path() / "real" / "codex-real");
  fs::create_directories(d.path() / "bin");
  fs::create_symlink(d.path() / "real" / "codex-real", d.path() / "bin" / "codex");
  zelk::testing::write_file(d.path() / "bin" / "ollama", "\x01\x02 not a program");
  fs::permissions(d.path() / "bin" / "ollama", fs::perms::owner_all);
  // exec replaces the shell, so the sleep is the started process itself. Its full path is needed
  // because PATH holds only the test's own directory.
  tool(d.path() / "bin" / "cline", "exec /bin/sleep 30");
  ScopedEnv path("PATH", (d.path() / "bin").c_str());
  EXPECT_TRUE(check_installed_on_path("codex"));
  auto bad = check_installed_on_path("ollama");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(), "io error: Exec format error");
  // A limit of 300 ms against a sleep of 30 s forces the timeout without waiting for the default
  // limit.
  auto hung = check_installed_on_path("cline", std::chrono::milliseconds(300));
  ASSERT_FALSE(hung);
  EXPECT_EQ(hung.error().kind, core::CoreErrorKind::Io);
}

TEST(CheckInstalled, CommandReportsEveryProvider) {
  TempDir d;
  tool(d.path() / "bin" / "claude");
  tool(d.path() / "bin" / "ollama", "exit 3");
  // PATH holds nothing but this directory, so tools installed on the machine cannot change the
  // result.
  ScopedEnv path("PATH", (d.path() / "bin").c_str());
  testing::TestState ts(register_agents_commands);
  // The command needs a registry in the state, so it is set before the call.
  ts.state->agents = make_agent_registry();
  auto out = ts.call("agent_check_all_installed");
  ASSERT_TRUE(out) << testing::rejection_text(out);
  ASSERT_EQ(out->size(), 7u);
  // Keyed by provider, so the checks below do not depend on the order of the reply.
  std::map<std::string, nlohmann::ordered_json> by_provider;
  for (const auto& item : *out) {
    std::vector<std::string> keys;
    for (auto it = item.begin(); it != item.end(); ++it) keys.push_back(it.key());
    // ordered_json keeps insertion order, so this checks the order of the keys and not just their
    // presence.
    EXPECT_EQ(keys, (std::vector<std::string>{"provider", "installed", "error"}));
    by_provider[item["provider"].get<std::string>()] = item;
  }
  EXPECT_EQ(by_provider["claude_code"].dump(), R"({"provider":"claude_code","installed":true,"error":null})");
  // Exit status 3 still counts as installed.
  EXPECT_EQ(by_provider["ollama"]["installed"], true);
  EXPECT_EQ(by_provider["cursor_cli"].dump(),
            R"({"provider":"cursor_cli","installed":false,"error":"required binary `cursor-agent` not found on PATH"})");
}

}  // namespace
}  // namespace zelk::desktop::agents
