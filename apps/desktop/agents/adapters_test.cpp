/*
 * Exercises the agent adapters through their public calls: the command line and environment each
 * one builds, the usage it reads from tool output, and the cost record made from a run. Most tests
 * walk a table of cases, so a new rule usually means a new row. The usage tests also capture the
 * log, because a count outside the range surfaces as a skipped line and a warning, not as an
 * error. The Ollama test sets process environment variables within scopes, since that adapter
 * takes its settings from there.
 */
#include <gtest/gtest.h>

#include "agents/adapters.hpp"
#include "agents/registry.hpp"
#include "zelk/core/log.hpp"
#include "zelk/testing/env.hpp"

namespace zelk::desktop::agents {
namespace {

using zelk::testing::ScopedEnv;
using Args = std::vector<std::string>;

TEST(Adapters, RegistryHoldsEachToolWithItsArgsAndEnv) {
  struct Case {
    core::Provider kind;
    std::string_view binary;
    Args args;
    std::string env_name;
  };
  const std::vector<Case> cases = {
      {core::Provider::ClaudeCode, "claude", {"--print"}, "ANTHROPIC_API_KEY"},
      {core::Provider::CodexCli, "codex", {"--json", "--non-interactive"}, "OPENAI_API_KEY"},
      {core::Provider::CursorCli, "cursor-agent", {"--print"}, "CURSOR_API_KEY"},
      {core::Provider::Aider, "aider", {"--message", "fix it\n", "--yes", "--no-auto-commits", "--no-detect-urls"},
       "OPENAI_API_KEY"},
      {core::Provider::Cline, "cline", {"--headless", "--task", "fix it\n"}, "OPENAI_API_KEY"},
      {core::Provider::OpenCode, "opencode", {"run", "--message", "fix it\n"}, "OPENAI_API_KEY"},
  };
  auto registry = make_agent_registry();
  // Six table rows plus Ollama, which is left out of the table because its arguments and host
  // depend on the environment. Adding an adapter to the registry means raising this number.
  ASSERT_EQ(registry->all().size(), 7u);
  for (const auto& c : cases) {
    auto a = registry->get(c.kind);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->kind(), c.kind);
    EXPECT_EQ(a->binary(), c.binary);
    // The prompt ends in a newline, so an adapter that trimmed it would fail. The claude, codex
    // and cursor-agent rows expect no prompt among the arguments at all.
    EXPECT_EQ(a->build_args("fix it\n"), c.args) << c.binary;
    // An empty key still yields the variable, with an empty value, and the next line shows that a
    // key with a space in it passes through unquoted.
    EXPECT_EQ(a->env(""), (EnvPairs{{c.env_name, ""}})) << c.binary;
    EXPECT_EQ(a->env("sk-1 2"), (EnvPairs{{c.env_name, "sk-1 2"}})) << c.binary;
  }
  EXPECT_EQ(registry->get(core::Provider::Ollama)->binary(), "ollama");
}

// One adapter object serves all three blocks, so a setting cached at construction or on the first
// call would fail a later block.
TEST(Adapters, OllamaReadsModelAndHostAtEveryCall) {
  OllamaAdapter a;
  {
    ScopedEnv m("ZELK_OLLAMA_MODEL", std::nullopt);
    ScopedEnv h("OLLAMA_HOST", std::nullopt);
    EXPECT_EQ(a.build_args("p"), (Args{"run", "qwen2.5-coder", "p"}));
    // The key argument never reaches Ollama's environment; the host is the sole pair.
    EXPECT_EQ(a.env("ignored"), (EnvPairs{{"OLLAMA_HOST", std::string(kDefaultOllamaHost)}}));
  }
  {
    // Set but empty is not the same as unset: the empty model is passed on as an empty argument
    // and the default is not used.
    ScopedEnv m("ZELK_OLLAMA_MODEL", "");
    ScopedEnv h("OLLAMA_HOST", "http://10.0.0.2:9");
    EXPECT_EQ(a.build_args("p"), (Args{"run", "", "p"}));
    EXPECT_EQ(a.env("k"), (EnvPairs{{"OLLAMA_HOST", "http://10.0.0.2:9"}}));
  }
  {
    ScopedEnv m("ZELK_OLLAMA_MODEL", "\xff");  // not UTF-8: the default
    EXPECT_EQ(a.build_args("p"), (Args{"run", "qwen2.5-coder", "p"}));
  }
}

// Only turn.completed events count, so the 999 is ignored. Input is 100 + 50 = 150. The second
// event with 50 and 7 has text after its JSON and is no event, which is why output is 7 and not
// 14. The cached count 12.5 is a fraction and reads as absent, and the model stays from the one
// event that names it.
TEST(Adapters, CodexSumsTurnCompletedUsage) {
  CodexCliAdapter a;
  auto u = a.parse_usage(
      "{\"type\":\"turn.started\",\"usage\":{\"input_tokens\":999}}\n"
      "not json\n\n"
      "  {\"type\":\"turn.completed\",\"model\":\"gpt-5\",\"usage\":{\"input_tokens\":100,\"cached_tokens\":12.5,"
      "\"reasoning_tokens\":3}}\r\n"
      "{\"type\":\"turn.completed\",\"usage\":{\"input_tokens\":50,\"output_tokens\":7}} trailing\n"
      "{\"type\":\"turn.completed\",\"usage\":{\"input_tokens\":50,\"output_tokens\":7}}\r\n");
  ASSERT_TRUE(u);
  EXPECT_EQ(*u, (AgentUsage{150, 7, std::nullopt, 3, "gpt-5"}));

  // A null usage member still makes a usage event, so the result is present with every field
  // empty. An event without the member, as in the last check, gives no result.
  auto null_usage = a.parse_usage("{\"type\":\"turn.completed\",\"usage\":null}");
  ASSERT_TRUE(null_usage);
  EXPECT_EQ(*null_usage, AgentUsage{});
  EXPECT_EQ(a.parse_usage("{\"type\":\"turn.completed\"}\n[1]\n\n"), std::nullopt);
}

TEST(Adapters, UsageCountsAreNonNegativeAndSumsStopAtTheTop) {
  using namespace std::string_view_literals;
  // A good line put after a bad one. The 1 it adds shows that reading went on, and an expected
  // result of just 1 shows that nothing from the bad line was kept.
  const std::string line = R"({"type":"turn.completed","usage":{"input_tokens":1}})";
  struct Case {
    std::string_view name;
    std::string output;
    std::optional<AgentUsage> usage;
    size_t unreadable_logs;
  };
  // Two kinds of bad line are told apart. A number outside the range drops its whole line and is
  // warned about: in the first case the valid 100 and the model "m" go with the -3. A line that is
  // no event, through a repeated key or a NUL, is dropped without a warning. In the case of two
  // large counts, input is held at INT64_MAX while output still adds up normally, 5 + 6 = 11.
  const Case cases[] = {
      {"negative count: the line is unreadable",
       R"({"type":"turn.completed","model":"m","usage":{"input_tokens":100,"reasoning_tokens":-3}})" "\n" + line,
       AgentUsage{1, {}, {}, {}, {}}, 1},
      {"above the top", R"({"type":"turn.completed","usage":{"output_tokens":9223372036854775808}})" "\n" + line,
       AgentUsage{1, {}, {}, {}, {}}, 1},
      {"past 64 bits", R"({"type":"turn.completed","usage":{"cached_tokens":18446744073709551616}})",
       std::nullopt, 1},
      {"a negative fraction", R"({"type":"turn.completed","usage":{"cached_tokens":-0.5}})", std::nullopt, 1},
      {"two unreadable lines, one warning",
       R"({"type":"turn.completed","usage":{"input_tokens":-1}})" "\n"
       R"({"type":"turn.completed","usage":{"input_tokens":-2}})",
       std::nullopt, 1},
      {"the top itself is a count", R"({"type":"turn.completed","usage":{"input_tokens":9223372036854775807}})",
       AgentUsage{INT64_MAX, {}, {}, {}, {}}, 0},
      {"two large counts stay at the top",
       R"({"type":"turn.completed","usage":{"input_tokens":9223372036854775807,"output_tokens":5}})" "\n"
       R"({"type":"turn.completed","usage":{"input_tokens":9223372036854775000,"output_tokens":6}})",
       AgentUsage{INT64_MAX, 11, {}, {}, {}}, 0},
      {"a repeated key makes the line no event",
       R"({"type":"turn.completed","usage":{"input_tokens":5,"input_tokens":7}})" "\n" + line,
       AgentUsage{1, {}, {}, {}, {}}, 0},
      {"a NUL makes the line no event", std::string(R"({"type":"turn.completed","usage":{"input_tokens":5}})") +
                                            std::string(1, '\0') + "x\n" + line,
       AgentUsage{1, {}, {}, {}, {}}, 0},
  };
  CodexCliAdapter codex;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Made afresh for each case and before the parse, so the count below covers this case's
    // warnings alone.
    core::log::Capture logs;
    EXPECT_EQ(codex.parse_usage(c.output), c.usage);
    EXPECT_EQ(logs.count("usage lines unreadable"), c.unreadable_logs);
  }
}

// The match may come after other lines, and the first usable one ends the reading, so the later 5
// and 6 are not added to 1200 and 300.
TEST(Adapters, AiderReadsFirstTokenLine) {
  AiderAdapter a;
  auto u = a.parse_usage("x\nTokens 1200 sent, 300 received. Cost: $0.01\ntokens 5 sent, 6 received\n");
  ASSERT_TRUE(u);
  EXPECT_EQ(*u, (AgentUsage{1200, 300, std::nullopt, std::nullopt, std::nullopt}));
  // The pattern wants white space right after the word, so a colon there prevents a match.
  EXPECT_EQ(a.parse_usage("Tokens: 1200 sent, 300 received"), std::nullopt);
  EXPECT_EQ(ClaudeCodeAdapter().parse_usage("Tokens 1 sent, 2 received"), std::nullopt);

  // A count past the top makes its line unreadable (one warning), never a silent zero.
  struct Case {
    std::string_view output;
    std::optional<AgentUsage> usage;
    size_t unreadable_logs;
  };
  // A line is counted once even when both of its numbers are too large. In the third case the sent
  // count 1 fits but the received count is one past the top, so the whole line is passed over and
  // the next one supplies 2 and 3. In the last, a received count of 0 is a real count, not a
  // missing one.
  const Case cases[] = {
      {"Tokens 99999999999999999999 sent, 4 received", std::nullopt, 1},
      {"Tokens 99999999999999999999 sent, 99999999999999999999 received", std::nullopt, 1},
      {"Tokens 1 sent, 9223372036854775808 received\nTokens 2 sent, 3 received",
       AgentUsage{2, 3, std::nullopt, std::nullopt, std::nullopt}, 1},
      {"Tokens 9223372036854775807 sent, 0 received", AgentUsage{INT64_MAX, 0, std::nullopt, std::nullopt, std::nullopt},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    core::log::Capture logs;
    EXPECT_EQ(a.parse_usage(c.output), c.usage);
    EXPECT_EQ(logs.count("usage lines unreadable"), c.unreadable_logs);
  }
}

// Adds the extra nanoseconds straight to the field with no carry into the seconds, so callers must
// keep the sum below one second.
core::DateTime at(int64_t ms, uint32_t extra_ns = 0) {
  auto dt = core::datetime_from_ms(ms);
  dt.nanosecond += extra_ns;
  return dt;
}

TEST(Adapters, CostRecordFromRun) {
  struct Case {
    uint32_t attempt;
    RunStatus status;
    std::optional<core::DateTime> completed;
    uint32_t retries;
    CostOutcome outcome;
    int64_t duration;
  };
  const auto start = at(1'700'000'000'000);
  // Durations are cut toward zero to whole milliseconds: 1.999999 ms gives 1, and an end half a
  // millisecond before the start gives 0, where rounding down would give -1. A run that ended 1500
  // ms before its start keeps the negative span, and one with no end has 0. Attempt 0 gives 0
  // retries instead of wrapping below zero.
  const std::vector<Case> cases = {
      {1, RunStatus::Succeeded, std::nullopt, 0, CostOutcome::Merged, 0},
      {0, RunStatus::Running, at(1'700'000'000'001, 999'999), 0, CostOutcome::Failed, 1},
      {3, RunStatus::Failed, at(1'700'000'002'500), 2, CostOutcome::Failed, 2500},
      {2, RunStatus::Cancelled, at(1'699'999'998'500), 1, CostOutcome::Cancelled, -1500},
      {1, RunStatus::TimedOut, at(1'699'999'999'999, 500'000), 0, CostOutcome::Cancelled, 0},
  };
  for (const auto& c : cases) {
    // The exit code is 3 in every case, including the succeeded run that must come out as Merged:
    // the outcome follows the status alone.
    RunRecord run{core::Ulid::generate(), core::Ulid::generate(), c.attempt, c.status, 3, start, c.completed};
    // Taken before the call to give recorded_at a lower bound, as the adapter reads the clock
    // itself.
    auto before = core::now_ms();
    auto rec = AiderAdapter().collect_cost(run);
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->provider, core::Provider::Aider);
    EXPECT_EQ(rec->run_id, run.id);
    EXPECT_EQ(rec->task_id, run.task_id);
    EXPECT_NE(rec->id, run.id);
    EXPECT_EQ(rec->retries, c.retries);
    EXPECT_EQ(rec->outcome, c.outcome) << run_status_text(c.status);
    EXPECT_EQ(rec->duration_ms, c.duration) << run_status_text(c.status);
    EXPECT_FALSE(rec->model || rec->tokens_in || rec->tokens_out || rec->tokens_cached_read ||
                 rec->tokens_reasoning || rec->cost_usd_cents);
    EXPECT_GE(core::datetime_to_ms(rec->recorded_at), before);
  }
  EXPECT_EQ(run_status_from_text("timed_out"), RunStatus::TimedOut);
  EXPECT_EQ(cost_outcome_text(CostOutcome::Discarded), "discarded");
}

}  // namespace
}  // namespace zelk::desktop::agents
