#include "providers/mock.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "agents/registry.hpp"
#include "providers/mock_fixture.hpp"
#include "zelk/core/utf8.hpp"

namespace zelk::desktop::providers {

namespace {

std::optional<std::string> read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

}  // namespace

core::CoreResult<agents::CostRecord> MockProvider::collect_cost(const agents::RunRecord& run) const {
  // An unreadable or malformed fixture quietly falls back to the built-in one.
  std::optional<MockResponseFile> fixture;
  if (auto text = read_whole(dir_ / fmt::format("{}.json", kMockFixtureName))) fixture = parse_mock_fixture(*text);
  if (!fixture) fixture = default_mock_fixture();
  if (fixture->tasks.empty()) {
    return std::unexpected(
        core::CoreError::validation(fmt::format("mock-responses/{}.json", kMockFixtureName), "fixture has zero tasks"));
  }
  const MockCost& cost = fixture->tasks.front().cost;
  agents::CostRecord rec;
  rec.id = core::Ulid::generate();
  rec.task_id = run.task_id;
  rec.run_id = run.id;
  rec.provider = core::Provider::ClaudeCode;
  rec.model = std::string(kMockModel);
  rec.tokens_in = cost.tokens_in;
  rec.tokens_out = cost.tokens_out;
  rec.cost_usd_cents = cost.cost_usd_cents;
  rec.duration_ms = cost.duration_ms;
  rec.retries = agents::retries_of(run);
  rec.outcome = agents::outcome_of(run.status);
  rec.recorded_at = core::datetime_from_ms(core::now_ms());
  return rec;
}

std::shared_ptr<const AgentRegistry> make_sandbox_registry(std::filesystem::path fixture_dir) {
  auto mock = std::make_shared<MockProvider>(std::move(fixture_dir));
  AgentRegistry::Map map;
  for (auto p : core::kAllProviders) map.emplace(p, mock);
  return std::make_shared<const AgentRegistry>(std::move(map));
}

std::shared_ptr<const AgentRegistry> make_startup_agent_registry() {
  const char* mode = std::getenv("ZELK_SANDBOX_MODE");
  if (mode == nullptr || std::string_view(mode) != "1") return agents::make_agent_registry();
  // A directory name that is not Unicode cannot be shown or recorded: the default is used instead.
  const char* dir = std::getenv("ZELK_SANDBOX_MOCK_DIR");
  const bool usable = dir != nullptr && core::utf8::is_valid(dir);
  return make_sandbox_registry(usable ? std::filesystem::path(dir) : std::filesystem::path(kDefaultMockDir));
}

}  // namespace zelk::desktop::providers
