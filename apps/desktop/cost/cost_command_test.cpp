/*
 * Drives the cost rollup command end to end, from JSON arguments through stored rows to the JSON
 * reply. The tests share a fixture that supplies a project with a squad and inserts runs with
 * chosen fields. They check grouping and ordering, the dependence on the local time zone and on
 * the clock, and the texts of rejections. Expected values are worked out by hand from the inserted
 * rows, so changing a row means changing the totals that rest on it.
 */
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "cost/test_rows.hpp"
#include "zelk/testing/env.hpp"

namespace zelk::desktop::cost::testing {
namespace {

using ojson = nlohmann::ordered_json;
using desktop::testing::rejection_text;

constexpr int64_t kDay = 86'400'000;

TEST(CostRollup, RollsUpOneProjectsRunsByProviderDayAndRun) {
  CostFixture f;
  const auto a = f.add_task("alpha");
  const auto b = f.add_task("beta");
  // This instant is 2023-11-14T22:13:20.123Z. The late hour lets the time zone check at the end of
  // the test move it to another date.
  const int64_t t0 = 1'700'000'000'123;
  // claude_code: one known cost, one unknown.
  f.add_run(a, {.provider = "claude_code", .model = "opus", .duration_ms = 1000, .tokens_in = 10, .tokens_out = 20,
                .cost = 250, .retries = 1, .outcome = "merged", .recorded_at = t0});
  f.add_run(b, {.provider = "claude_code", .duration_ms = 2000, .retries = 2, .outcome = "failed",
                .recorded_at = t0 + 1000});
  // aider: every cost unknown, so it sorts after every known total.
  f.add_run(a, {.provider = "aider", .duration_ms = 5, .outcome = "cancelled", .recorded_at = t0 + 2000});
  // codex_cli: the highest total.
  f.add_run(b, {.provider = "codex_cli", .tokens_in = 7, .cost = 900, .outcome = "discarded", .recorded_at = t0 + 3000});
  // Never counted: no task, another project's task, before 1970.
  f.add_run(std::nullopt, {.cost = 10'000, .recorded_at = t0});
  // A second project with its own squad and task. Its cost of 10,000 would stand out in the totals
  // if the project filter let it through.
  const auto other = core::Ulid::generate().to_string();
  f.add_project(other);
  f.add_run(f.add_task("foreign", f.add_squad(other, "o")), {.cost = 10'000, .recorded_at = t0});
  f.add_run(a, {.cost = 10'000, .recorded_at = -5});

  zelk::testing::ScopedEnv tz("TZ", "UTC");
  ::tzset();
  // Lower case matches the rows stored in upper case.
  auto out = f.rollup(lower_id(f.project), {{"all_time", nullptr}});
  ASSERT_TRUE(out.has_value()) << rejection_text(out);

  // Groups are ordered by total cost, highest first, with unknown totals last. For claude_code the
  // average is (1000 + 2000) / 2 = 1500 and the retries are 1 + 2 = 3. Its total stays 250 because
  // the run of unknown cost adds nothing, but that run sets hasEstimatedRuns. For aider no cost is
  // known, so the total is null and not 0.
  const ojson expected_by_provider = ojson::parse(R"([
    {"provider":"codex_cli","runs":1,"avgDurationMs":1000.0,"totalTokensIn":7,"totalTokensOut":0,
     "totalCostUsdCents":900,"totalRetries":0,"hasEstimatedRuns":false},
    {"provider":"claude_code","runs":2,"avgDurationMs":1500.0,"totalTokensIn":10,"totalTokensOut":20,
     "totalCostUsdCents":250,"totalRetries":3,"hasEstimatedRuns":true},
    {"provider":"aider","runs":1,"avgDurationMs":5.0,"totalTokensIn":0,"totalTokensOut":0,
     "totalCostUsdCents":null,"totalRetries":0,"hasEstimatedRuns":true}])");
  EXPECT_EQ((*out)["byProvider"], expected_by_provider);
  EXPECT_EQ((*out)["byProvider"][0].dump(), expected_by_provider[0].dump());  // member order

  // Within one day the series goes by provider name, not by cost as the rollup above does.
  const ojson expected_series = ojson::parse(R"([
    {"dateLocal":"2023-11-14","provider":"aider","costUsdCents":null,"runs":1},
    {"dateLocal":"2023-11-14","provider":"claude_code","costUsdCents":250,"runs":2},
    {"dateLocal":"2023-11-14","provider":"codex_cli","costUsdCents":900,"runs":1}])");
  EXPECT_EQ((*out)["seriesByDay"].dump(), expected_series.dump());

  const auto& per_task = (*out)["perTask"];
  ASSERT_EQ(per_task.size(), 4u);
  EXPECT_EQ(per_task[0]["provider"], "codex_cli");  // newest first
  // The time is written as year, day of the year, hour, minute, second and nanosecond, followed by
  // three zeros. November 14 is day 318 of 2023, and 123 ms become 123,000,000 ns.
  const ojson oldest = {{"taskId", a},           {"taskName", "alpha"},  {"squadId", f.squad},
                        {"squadName", "Squad, one"}, {"provider", "claude_code"}, {"model", "opus"},
                        {"durationMs", 1000},    {"tokensIn", 10},       {"tokensOut", 20},
                        {"costUsdCents", 250},   {"outcome", "merged"},
                        {"recordedAt", ojson::array({2023, 318, 22, 13, 20, 123'000'000, 0, 0, 0})}};
  EXPECT_EQ(per_task[3].dump(), oldest.dump());
  // Index 2 is the second claude_code run, stored without model or token counts. These must come
  // out as null, while the provider totals count missing tokens as 0.
  EXPECT_EQ(per_task[2]["model"], nullptr);
  EXPECT_EQ(per_task[2]["tokensIn"], nullptr);
  EXPECT_EQ((*out)["timeRange"], "all_time");

  // The same rows seen from a zone nine hours east fall on the next day.
  zelk::testing::ScopedEnv east("TZ", "XXX-9");
  ::tzset();
  // POSIX zone strings have the sign reversed, so XXX-9 is nine hours ahead of UTC. 22:13 becomes
  // 07:13 on the 15th. The tzset call is what makes the C library take up the changed variable.
  auto shifted = f.rollup(f.project);
  ASSERT_TRUE(shifted.has_value()) << rejection_text(shifted);
  EXPECT_EQ((*shifted)["seriesByDay"][0]["dateLocal"], "2023-11-15");
}

TEST(CostRollup, WindowsRollWithTheClock) {
  CostFixture f;
  const auto t = f.add_task("t");
  const int64_t now = core::now_ms();
  // Minute margins keep the test clear of the clock ticking during the call.
  f.add_run(t, {.cost = 1, .recorded_at = now - 7 * kDay + 60'000});
  // One minute too old for the 7-day window but well inside the 30-day one. The next two rows sit
  // just past the 30-day and 90-day limits in the same way.
  f.add_run(t, {.cost = 10, .recorded_at = now - 7 * kDay - 60'000});
  f.add_run(t, {.cost = 100, .recorded_at = now - 30 * kDay - 60'000});
  f.add_run(t, {.cost = 1000, .recorded_at = now - 90 * kDay - 60'000});
  // Costs are powers of ten, so a total shows which rows were counted: 11 is the first two rows,
  // 111 adds the third and 1111 the fourth.
  const std::pair<const char*, int64_t> cases[] = {
      {"last7_days", 1}, {"last30_days", 11}, {"last90_days", 111}, {"all_time", 1111}};
  for (const auto& [range, total] : cases) {
    auto out = f.rollup(f.project, range);
    ASSERT_TRUE(out.has_value()) << range << rejection_text(out);
    EXPECT_EQ((*out)["byProvider"][0]["totalCostUsdCents"], total) << range;
    EXPECT_EQ((*out)["timeRange"], range);
  }
  // An id that belongs to no project is not an error: the lists are empty and the range is still
  // echoed.
  auto empty = f.rollup(core::Ulid::generate().to_string(), "last7_days");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->dump(), R"({"byProvider":[],"seriesByDay":[],"perTask":[],"timeRange":"last7_days"})");
}

TEST(CostRollup, RefusesBadArgumentsAndBadStoredTexts) {
  CostFixture f;
  // The cases cover a missing project id, a variant in the wrong letter case, a variant object
  // with a non-null value, one with two keys, and a number. The last two are project ids, one a
  // character short and one starting with U, which the ULID alphabet leaves out.
  const std::pair<ojson, std::string> cases[] = {
      {{{"range", "all_time"}}, "missing"},
      {{{"projectId", f.project}, {"range", "All_time"}}, "unknown variant `All_time`"},
      {{{"projectId", f.project}, {"range", {{"all_time", 1}}}}, "unit variant"},
      {{{"projectId", f.project}, {"range", {{"all_time", nullptr}, {"last7_days", nullptr}}}}, "single key"},
      {{{"projectId", f.project}, {"range", 7}}, "invalid type"},
      {{{"projectId", f.project.substr(1)}, {"range", "all_time"}},
       R"("details":{"field":"project_id","message":"invalid ULID: invalid length"})"},
      {{{"projectId", "U" + f.project.substr(1)}, {"range", "all_time"}},
       R"("details":{"field":"project_id","message":"invalid ULID: invalid character"})"},
  };
  for (const auto& [args, needle] : cases) {
    auto out = f.env.call("cost_rollup", args);
    ASSERT_FALSE(out.has_value()) << args.dump();
    EXPECT_NE(rejection_text(out).find(needle), std::string::npos) << args.dump() << " " << rejection_text(out);
  }

  const auto t = f.add_task("t");
  // Stored provider names are matched with their letter case, so this row makes the whole rollup
  // fail instead of being skipped.
  f.add_run(t, {.provider = "Aider"});
  EXPECT_EQ(rejection_text(f.rollup(f.project)),
            R"({"kind":"validation","message":"validation failed on `cost_record.provider`: unknown provider )"
            R"(variant in cost_record: Aider","details":{"field":"cost_record.provider","message":"unknown )"
            R"(provider variant in cost_record: Aider"}})");
  // The provider is repaired first, so that the bad outcome is what the next call trips over.
  f.exec("UPDATE cost_record SET provider = 'aider', outcome = 'won'", {});
  EXPECT_NE(rejection_text(f.rollup(f.project)).find("unknown outcome variant in cost_record: won"),
            std::string::npos);
  // Past the engine's last day the series has no date to read.
  f.exec("UPDATE cost_record SET outcome = 'merged', recorded_at = 253402300800000", {});
  // The timestamp is the first millisecond of the year 10000. Unlike the bad texts above, it is
  // reported as a database error and not as a validation error.
  EXPECT_NE(rejection_text(f.rollup(f.project)).find(R"("kind":"db")"), std::string::npos);
}

}  // namespace
}  // namespace zelk::desktop::cost::testing
