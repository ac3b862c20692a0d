// Start-up picks the agent registry: the real tools on PATH, or the sandbox's
// mock under every provider.
#include <filesystem>
#include <map>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ipc_runner.hpp"

namespace zelk::test {
namespace {

namespace fs = std::filesystem;

std::map<std::string, nlohmann::ordered_json> by_provider(const nlohmann::ordered_json& reply) {
  std::map<std::string, nlohmann::ordered_json> out;
  if (!reply.contains("ok") || !reply["ok"].is_array()) return out;
  for (const auto& item : reply["ok"]) out[item["provider"].get<std::string>()] = item;
  return out;
}

TEST(AgentsRunner, RealToolsAreLookedUpOnPath) {
  TempHome home("zelk-agents-runner");
  const fs::path bin = home.path() / "tools";
  zelk::testing::write_file(bin / "opencode", "#!/bin/sh\necho opencode 1.0\n");
  fs::permissions(bin / "opencode", fs::perms::owner_all);
  auto runner = IpcRunner::spawn({.home = home.path(), .env = {{"PATH", bin.string()}}, .unset_env = {"ZELK_SANDBOX_MODE"}});
  ASSERT_NE(runner, nullptr);
  auto items = by_provider(runner->call("agent_check_all_installed"));
  ASSERT_EQ(items.size(), 7u);
  EXPECT_EQ(items["open_code"]["installed"], true);
  EXPECT_EQ(items["claude_code"]["error"], "required binary `claude` not found on PATH");
}

TEST(AgentsRunner, SandboxModeReportsEveryToolInstalled) {
  TempHome home("zelk-agents-runner");
  auto runner = IpcRunner::spawn(
      {.home = home.path(), .env = {{"ZELK_SANDBOX_MODE", "1"}, {"PATH", (home.path() / "none").string()}}});
  ASSERT_NE(runner, nullptr);
  auto items = by_provider(runner->call("agent_check_all_installed"));
  ASSERT_EQ(items.size(), 7u);
  for (const auto& [provider, item] : items) {
    EXPECT_EQ(item.dump(), fmt::format(R"({{"provider":"{}","installed":true,"error":null}})", provider));
  }
}

}  // namespace
}  // namespace zelk::test
