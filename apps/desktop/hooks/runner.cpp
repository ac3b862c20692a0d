#include "hooks/runner.hpp"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "hooks/hook_process.hpp"
#include "hooks/recipe.hpp"
#include "zelk/core/time.hpp"
#include "zelk/core/ulid.hpp"
#include "zelk/core/try.hpp"

namespace zelk::desktop::hooks {
namespace {

constexpr uint32_t kMinTimeoutSeconds = 1;
constexpr uint32_t kMaxTimeoutSeconds = 7200;

std::expected<void, CommandError> journal(db::DbPool& pool, const std::string& task_id, const HookRunResult& r) {
  const std::string entry_id = core::Ulid::generate().to_string();
  const int64_t created_at = core::now_ms();
  std::string payload;
  try {
    payload = r.to_json().dump();
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(CommandError::internal(fmt::format("hook payload serialise failed: {}", e.what())));
  }
  // One write transaction, so a concurrent writer of the same journal cannot take the same seq.
  auto tx = pool.begin();
  if (!tx) return std::unexpected(CommandError::db(tx.error()));
  auto seq_row = tx->conn().query_one("SELECT COALESCE(MAX(seq), 0) + 1 FROM journal_entry WHERE task_id = ?1",
                                      {task_id});
  if (!seq_row) return std::unexpected(CommandError::db(seq_row.error()));
  auto seq = seq_row->int64(0);
  if (!seq) return std::unexpected(CommandError::db(seq.error()));
  auto ins = tx->conn().execute(
      "INSERT INTO journal_entry (id, task_id, run_id, kind, seq, payload, created_at) "
      "VALUES (?1, ?2, NULL, 'tool_call', ?3, ?4, ?5)",
      {entry_id, task_id, *seq, payload, created_at});
  if (!ins) return std::unexpected(CommandError::db(ins.error()));
  if (auto c = tx->commit(); !c) return std::unexpected(CommandError::db(c.error()));
  return {};
}

}  // namespace

nlohmann::ordered_json HookRunResult::to_json() const {
  nlohmann::ordered_json j;
  j["recipeName"] = recipe_name;
  j["exitCode"] = exit_code;
  j["stdoutTail"] = stdout_tail;
  j["stderrTail"] = stderr_tail;
  j["durationMs"] = duration_ms;
  return j;
}

std::expected<std::vector<HookRunResult>, CommandError> run_hooks(db::DbPool& pool, std::string_view task_id) {
  auto parsed = core::Ulid::parse(task_id);
  if (!parsed) return std::unexpected(CommandError::validation("task_id", "task_id is not a valid ULID"));
  const std::string canonical = parsed->to_string();

  auto row = pool.query_one(
      "SELECT task.worktree_path AS worktree_path, project.hooks_json AS hooks_json FROM task "
      "JOIN squad ON task.squad_id = squad.id JOIN project ON squad.project_id = project.id WHERE task.id = ?1",
      {task_id});
  if (!row) return std::unexpected(CommandError::db(row.error()));
  auto worktree = row->text(0);
  if (!worktree) return std::unexpected(CommandError::db(worktree.error()));
  auto hooks_json = row->text(1);
  if (!hooks_json) return std::unexpected(CommandError::db(hooks_json.error()));

  auto recipes = parse_hook_recipes(*hooks_json);
  if (!recipes) {
    return std::unexpected(CommandError::internal(fmt::format("project hooks_json parse failed: {}", recipes.error())));
  }

  std::vector<HookRunResult> results;
  for (const auto& recipe : *recipes) {
    const auto start = std::chrono::steady_clock::now();
    const auto timeout =
        std::chrono::seconds(std::clamp(recipe.timeout_seconds, kMinTimeoutSeconds, kMaxTimeoutSeconds));
    auto outcome = run_hook_process(recipe.command, *worktree, timeout, recipe.timeout_seconds);
    HookRunResult r{.recipe_name = recipe.name,
                    .exit_code = outcome.exit_code,
                    .stdout_tail = std::move(outcome.stdout_tail),
                    .stderr_tail = std::move(outcome.stderr_tail),
                    .duration_ms = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                              std::chrono::steady_clock::now() - start)
                                                              .count())};
    ZELK_TRY(journal(pool, canonical, r));
    results.push_back(std::move(r));
  }
  return results;
}

}  // namespace zelk::desktop::hooks
