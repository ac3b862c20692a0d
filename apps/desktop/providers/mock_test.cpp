#include <gtest/gtest.h>

#include "agents/adapters.hpp"
#include "byok/test_state.hpp"
#include "commands/agents.hpp"
#include "providers/mock.hpp"
#include "zelk/testing/env.hpp"
#include "zelk/testing/temp_dir.hpp"

namespace zelk::desktop::providers {
namespace {

using zelk::testing::ScopedEnv;
using zelk::testing::TempDir;

agents::RunRecord run(uint32_t attempt, agents::RunStatus status) {
  return {core::Ulid::generate(), core::Ulid::generate(), attempt, status, std::nullopt,
          core::datetime_from_ms(0), core::datetime_from_ms(999'999)};
}

std::string task(std::string_view cost, std::string_view extra = R"(,"conflict_prediction":null)") {
  return fmt::format(R"({{"prompt_match":"^x$","stream_chunks":[1,{{"a":1,"a":2}}],"diff":"","cost":{}{}}})", cost,
                     extra);
}

TEST(MockProvider, CostComesFromFirstFixtureTaskOrTheDefault) {
  const std::string c10 = R"({"tokens_in":10,"tokens_out":20,"cost_usd_cents":30,"duration_ms":40,"x":[]})";
  struct Case {
    std::string name;
    std::optional<std::string> file;  // nullopt: no file
    std::array<int64_t, 4> want;
  };
  const std::array<int64_t, 4> def = {1500, 900, 4, 28000}, mine = {10, 20, 30, 40};
  const std::vector<Case> cases = {
      {"no file", std::nullopt, def},
      {"first task wins",
       fmt::format(R"({{"project_slug":"s","extra":{{}},"tasks":[{},{}]}} )", task(c10),
                   task(R"([1,2,3,4])")),
       mine},
      {"array forms", fmt::format(R"(["s",[["m",[],"d",[10,20,30,40],{{}}]]])"), mine},
      {"missing conflict_prediction", fmt::format(R"({{"project_slug":"s","tasks":[{}]}})", task(c10, "")), def},
      {"fraction", fmt::format(R"({{"project_slug":"s","tasks":[{}]}})",
                               task(R"({"tokens_in":1.5,"tokens_out":20,"cost_usd_cents":30,"duration_ms":40})")),
       def},
      {"repeated key", fmt::format(R"({{"project_slug":"s","project_slug":"t","tasks":[{}]}})", task(c10)), def},
      {"trailing text", fmt::format(R"({{"project_slug":"s","tasks":[{}]}} x)", task(c10)), def},
      {"not UTF-8", "{\"project_slug\":\"\xff\",\"tasks\":[]}", def},
  };
  for (const auto& c : cases) {
    TempDir d;
    if (c.file) zelk::testing::write_file(d.path() / "next-app.json", *c.file);
    MockProvider mock(d.path());
    auto r = run(1, agents::RunStatus::Succeeded);
    auto rec = mock.collect_cost(r);
    ASSERT_TRUE(rec) << c.name;
    EXPECT_EQ((std::array<int64_t, 4>{*rec->tokens_in, *rec->tokens_out, *rec->cost_usd_cents, rec->duration_ms}),
              c.want)
        << c.name;
    EXPECT_EQ(rec->model, "claude-sonnet-4-7-mock");
    EXPECT_EQ(rec->provider, core::Provider::ClaudeCode);
    EXPECT_EQ(rec->run_id, r.id);
    EXPECT_EQ(rec->task_id, r.task_id);
    EXPECT_FALSE(rec->tokens_cached_read || rec->tokens_reasoning);
  }
}

TEST(MockProvider, ZeroTasksAndRunMapping) {
  TempDir d;
  MockProvider mock(d.path());
  auto rec = mock.collect_cost(run(2, agents::RunStatus::Cancelled));
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->retries, 1u);
  EXPECT_EQ(rec->outcome, agents::CostOutcome::Cancelled);

  zelk::testing::write_file(d.path() / "next-app.json", R"({"project_slug":"s","tasks":[]})");
  auto empty = mock.collect_cost(run(1, agents::RunStatus::Succeeded));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().display(), "validation failed for mock-responses/next-app.json: fixture has zero tasks");
  EXPECT_TRUE(mock.check_installed());
  EXPECT_TRUE(mock.build_args("p").empty());
  EXPECT_TRUE(mock.env("k").empty());
  EXPECT_EQ(mock.parse_usage("Tokens 1 sent, 2 received"), std::nullopt);
  EXPECT_EQ(mock.binary(), "zelk-mock-agent");
}

TEST(MockProvider, StartupRegistryFollowsSandboxMode) {
  struct Case {
    std::optional<const char*> mode, dir;
    bool sandbox;
    std::string want_dir;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, false, ""},
      {"true", "/x", false, ""},
      {"1 ", "/x", false, ""},
      {"1", std::nullopt, true, "/opt/zelk/seed/mock-responses"},
      {"1", "", true, ""},
      {"1", "/srv/fixtures", true, "/srv/fixtures"},
      {"1", "/srv/\xff\xfe", true, "/opt/zelk/seed/mock-responses"},
  };
  for (const auto& c : cases) {
    ScopedEnv mode("ZELK_SANDBOX_MODE", c.mode);
    ScopedEnv dir("ZELK_SANDBOX_MOCK_DIR", c.dir);
    auto reg = make_startup_agent_registry();
    ASSERT_EQ(reg->all().size(), 7u);
    auto ollama = reg->get(core::Provider::Ollama);
    auto* mock = dynamic_cast<const MockProvider*>(ollama.get());
    ASSERT_EQ(mock != nullptr, c.sandbox) << c.mode.value_or("unset");
    if (mock) {
      EXPECT_EQ(mock->fixture_dir().string(), c.want_dir);
      EXPECT_EQ(ollama->kind(), core::Provider::ClaudeCode);
      EXPECT_EQ(reg->get(core::Provider::Aider), ollama);  // one shared instance
    } else {
      EXPECT_EQ(ollama->kind(), core::Provider::Ollama);
    }
  }
}

TEST(MockProvider, SandboxRegistryReportsAllInstalled) {
  ScopedEnv path("PATH", std::nullopt);
  desktop::testing::TestState ts(register_agents_commands);
  ts.state->agents = make_sandbox_registry("/nonexistent");
  auto out = ts.call("agent_check_all_installed");
  ASSERT_TRUE(out) << desktop::testing::rejection_text(out);
  ASSERT_EQ(out->size(), 7u);
  std::set<std::string> providers;
  for (const auto& item : *out) {
    providers.insert(item["provider"].get<std::string>());
    EXPECT_EQ(item["installed"], true);
    EXPECT_TRUE(item["error"].is_null());
  }
  EXPECT_EQ(providers.size(), 7u);
}

}  // namespace
}  // namespace zelk::desktop::providers
