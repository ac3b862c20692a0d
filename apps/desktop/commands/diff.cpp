/*
 * Registers the command that returns the diff of one file in a task's worktree. Control runs from
 * the cheap checks to the costly work: the arguments are decoded, the id and path are checked, the
 * task's worktree path is read from the database, and then the diff is computed there.
 */
#include "commands/diff.hpp"

#include <fmt/format.h>

#include "conflict/file_diff.hpp"
#include "db/db_pool.hpp"
#include "ipc/command_table.hpp"
#include "state/app_state.hpp"
#include "zelk/core/ulid.hpp"
#include "zelk/core/try.hpp"

namespace zelk::desktop {

void register_diff_commands(CommandTable& table) {
  table.add("diff_compute", [](AppState& state, const Args& args) -> CommandOutcome {
    auto task_id = args.get<std::string>("taskId");
    if (!task_id) return std::unexpected(task_id.error());
    auto file_path = args.get<std::string>("filePath");
    if (!file_path) return std::unexpected(file_path.error());

    // The parsed id is dropped; this refuses malformed text before the query.
    if (!core::Ulid::parse(*task_id)) {
      return std::unexpected(CommandError::validation("task_id", "task_id is not a valid ULID"));
    }
    ZELK_TRY(conflict::check_file_path(*file_path));

    // Bound exactly as given: an id in another letter case finds no row.
    auto row = state.db->query_optional("SELECT worktree_path FROM task WHERE id = ?1", {*task_id});
    if (!row) return std::unexpected(CommandError::db(row.error()));
    // The outer result reports a failed query, the inner optional a query that found no task.
    if (!*row) {
      return std::unexpected(CommandError::validation("task_id", fmt::format("no task with id {}", *task_id)));
    }
    auto worktree = (*row)->text(0);
    if (!worktree) return std::unexpected(CommandError::db(worktree.error()));

    auto diff = conflict::diff_worktree_file(*worktree, *file_path);
    if (!diff) return std::unexpected(diff.error());
    return diff->to_json();
  });
}

}  // namespace zelk::desktop
