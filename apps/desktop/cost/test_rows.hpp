/*
 * Sets up a database with one project and one squad, then lets a test add tasks and runs and call
 * the rollup command on them. Rows go in by plain SQL, so a test can store values that the typed
 * code would refuse, such as an unknown provider text. Parents must be added before children:
 * project, squad, task, then run.
 */
#pragma once

// Test helper: a booted AppState with the cost commands and a live analytics
// queue, and cost rows written straight into its database.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "byok/test_state.hpp"
#include "commands/cost.hpp"
#include "db/db_pool.hpp"
#include "telemetry/handle.hpp"
#include "zelk/core/time.hpp"
#include "zelk/core/ulid.hpp"

namespace zelk::desktop::cost::testing {

// One cost row with defaults that a test overrides field by field. Tokens, cost and model are NULL
// unless set.
struct Run {
  std::string provider = "claude_code";
  std::optional<std::string> model;
  int64_t duration_ms = 1000;
  std::optional<int64_t> tokens_in;
  std::optional<int64_t> tokens_out;
  std::optional<int64_t> cost;
  int64_t retries = 0;
  std::string outcome = "merged";
  // Evaluated for each new Run. One minute ago lies inside even the shortest range.
  int64_t recorded_at = core::now_ms() - 60'000;
};

// Changes only ASCII A to Z, giving the lower-case spelling of an id; digits and other bytes stay
// as they are.
inline std::string lower_id(std::string s) {
  for (auto& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

class CostFixture {
 public:
  CostFixture()
      : env([](CommandTable& t) { register_cost_commands(t); },
            [](const std::shared_ptr<db::DbPool>& pool) {
              return std::make_shared<TelemetryHandle>(pool, TelemetryConfig{});
            }),
        project(core::Ulid::generate().to_string()) {
    // The user has opted in, so the commands' analytics events are recorded.
    exec("UPDATE settings SET value = 'true' WHERE key = 'telemetry_opt_in'", {});
    add_project(project);
    squad = add_squad(project, "Squad, one");
  }

  db::DbPool& pool() { return *env.state->db; }

  // A failed ASSERT records a fatal failure and returns from exec alone, so the calling helper
  // still runs on.
  void exec(std::string_view sql, std::initializer_list<db::SqlParam> params) {
    auto r = pool().execute(sql, params);
    ASSERT_TRUE(r.has_value()) << r.error().message;
  }

  // The path contains the id, so projects with different ids also have different paths.
  void add_project(const std::string& id) {
    exec("INSERT INTO project (id, name, path, created_at, updated_at) VALUES (?1, 'p', ?2, 0, 0)",
         {id, "/repo/" + id});
  }

  std::string add_squad(const std::string& project_id, const std::string& name) {
    auto id = core::Ulid::generate().to_string();
    exec("INSERT INTO squad (id, project_id, name, source_branch, created_at) VALUES (?1, ?2, ?3, 'main', 0)",
         {id, project_id, name});
    return id;
  }

  // An empty squad_id selects the fixture's own squad.
  std::string add_task(const std::string& name, const std::string& squad_id = {}) {
    auto id = core::Ulid::generate().to_string();
    exec("INSERT INTO task (id, squad_id, name, prompt, provider, worktree_path, worktree_branch, position, "
         "created_at, updated_at) VALUES (?1, ?2, ?3, '', 'claude_code', '/nonexistent', 'zelk/b', 0, 0, 0)",
         {id, squad_id.empty() ? squad : squad_id, name});
    return id;
  }

  // Without a task id the row stores NULL, which the inner join of the cost queries leaves out.
  void add_run(const std::optional<std::string>& task_id, const Run& r) {
    exec("INSERT INTO cost_record (id, task_id, provider, model, tokens_in, tokens_out, duration_ms, retries, "
         "outcome, cost_usd_cents, recorded_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
         {core::Ulid::generate().to_string(), task_id, r.provider, r.model, r.tokens_in, r.tokens_out, r.duration_ms,
          r.retries, r.outcome, r.cost, r.recorded_at});
  }

  CommandOutcome rollup(const std::string& id, const nlohmann::ordered_json& range = "all_time") {
    return env.call("cost_rollup", {{"projectId", id}, {"range", range}});
  }

  // Declared first because members are initialised in this order and the constructor body needs
  // its database.
  desktop::testing::TestState env;
  std::string project;
  std::string squad;
};

}  // namespace zelk::desktop::cost::testing
