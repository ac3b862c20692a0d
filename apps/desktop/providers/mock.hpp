#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "agents/agent_adapter.hpp"
#include "state/agent_registry.hpp"

namespace zelk::desktop::providers {

inline constexpr std::string_view kDefaultMockDir = "/opt/zelk/seed/mock-responses";
inline constexpr std::string_view kMockFixtureName = "next-app";
inline constexpr std::string_view kMockModel = "claude-sonnet-4-7-mock";

// The sandbox's stand-in for every agent tool: installed without looking,
// starts nothing, and bills runs from the canned responses in its fixture
// directory (read afresh at every call).
class MockProvider final : public agents::AgentAdapter {
 public:
  explicit MockProvider(std::filesystem::path fixture_dir) : dir_(std::move(fixture_dir)) {}

  core::Provider kind() const override { return core::Provider::ClaudeCode; }
  std::string_view binary() const override { return "zelk-mock-agent"; }
  std::vector<std::string> build_args(std::string_view) const override { return {}; }
  agents::EnvPairs env(std::string_view) const override { return {}; }
  std::optional<agents::AgentUsage> parse_usage(std::string_view) const override { return std::nullopt; }
  core::CoreResult<agents::CostRecord> collect_cost(const agents::RunRecord& run) const override;
  core::CoreResult<void> check_installed() const override { return {}; }

  const std::filesystem::path& fixture_dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

// One MockProvider under all seven providers.
std::shared_ptr<const AgentRegistry> make_sandbox_registry(std::filesystem::path fixture_dir);

// Start-up's choice: the sandbox registry when ZELK_SANDBOX_MODE is exactly "1"
// (fixtures from ZELK_SANDBOX_MOCK_DIR when set, even empty, else the default
// directory), otherwise the real adapters.
std::shared_ptr<const AgentRegistry> make_startup_agent_registry();

}  // namespace zelk::desktop::providers
