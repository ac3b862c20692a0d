/*
 * Backs quick mode: it checks a command text, lists the file changes that can still be undone,
 * restores one of them, and switches the mode globally or for one project. Undo entries live in
 * journal_undo, each holding a file's original content and an expiry time. Listing finds the live
 * entries of a project; undo takes one entry's id, writes the content back into the task's
 * worktree and then removes the entry. Undo and toggle report to telemetry only after their
 * database change has succeeded.
 */
#include "commands/quick_mode.hpp"

#include <fmt/format.h>

#include "db/db_pool.hpp"
#include "ipc/command_table.hpp"
#include "quick_mode/risk_rules.hpp"
#include "quick_mode/worktree_file.hpp"
#include "state/app_state.hpp"
#include "telemetry/queue.hpp"
#include "zelk/core/time.hpp"
#include "zelk/core/ulid.hpp"
#include "zelk/core/try.hpp"

namespace zelk::desktop {

namespace {

// The state parameter is unnamed because the check works from the command text alone.
CommandOutcome check_command(AppState&, const Args& args) {
  auto command = args.get<std::string>("command");
  if (!command) return std::unexpected(command.error());
  return quick_mode::command_check_json(quick_mode::check_command(*command));
}

// Shared by the listing and the per-project toggle. The error names the field project_id, although
// the page sends the argument as projectId.
std::expected<void, CommandError> check_project_id(std::string_view text) {
  if (!core::Ulid::parse(text)) return std::unexpected(CommandError::validation("project_id", "project_id is not a valid ULID"));
  return {};
}

CommandOutcome list_undo_window(AppState& state, const Args& args) {
  auto project_id = args.get<std::string>("projectId");
  if (!project_id) return std::unexpected(project_id.error());
  ZELK_TRY(check_project_id(*project_id));
  const int64_t now = core::now_ms();
  // journal_undo has no project column in this query, so the project is reached through task and
  // squad. An entry expiring exactly now is left out, matching the test in undo: with an expiry of
  // 1000 and a clock of 1000 it is neither listed nor accepted.
  auto rows = state.db->query(
      "SELECT u.id, u.task_id, u.file_path, u.undo_window_expires_at, u.created_at FROM journal_undo u "
      "JOIN task t ON t.id = u.task_id JOIN squad s ON s.id = t.squad_id "
      "WHERE s.project_id = ?1 AND u.undo_window_expires_at > ?2 ORDER BY u.created_at DESC",
      {*project_id, now});
  if (!rows) return std::unexpected(CommandError::db(rows.error()));
  auto out = nlohmann::ordered_json::array();
  for (const auto& row : *rows) {
    auto id = row.text(0);
    auto task_id = row.text(1);
    auto file_path = row.text(2);
    auto expires = row.int64(3);
    auto created = row.int64(4);
    // The columns are read first and checked afterwards; a single bad column fails the whole
    // listing.
    if (!id) return std::unexpected(CommandError::db(id.error()));
    if (!task_id) return std::unexpected(CommandError::db(task_id.error()));
    if (!file_path) return std::unexpected(CommandError::db(file_path.error()));
    if (!expires) return std::unexpected(CommandError::db(expires.error()));
    if (!created) return std::unexpected(CommandError::db(created.error()));
    nlohmann::ordered_json e;
    e["id"] = *id;
    e["taskId"] = *task_id;
    e["filePath"] = *file_path;
    e["undoWindowExpiresAt"] = *expires;
    e["createdAt"] = *created;
    out.push_back(std::move(e));
  }
  return out;
}

CommandOutcome undo(AppState& state, const Args& args) {
  // The argument is called taskId, but its value is used as the id of a journal_undo row. The
  // task's own id is read from that row.
  auto undo_id = args.get<std::string>("taskId");
  if (!undo_id) return std::unexpected(undo_id.error());
  if (!core::Ulid::parse(*undo_id))
    return std::unexpected(CommandError::validation("undo_id", "undo id is not a valid ULID"));

  auto found = state.db->query_optional(
      "SELECT u.id, u.task_id, u.file_path, u.original_content, u.undo_window_expires_at, u.created_at, "
      "t.worktree_path FROM journal_undo u JOIN task t ON t.id = u.task_id WHERE u.id = ?1",
      {*undo_id});
  // Two layers to unwrap: the outer one says whether the query worked, the inner one whether a row
  // was found. A missing entry is a validation error, not a database error.
  if (!found) return std::unexpected(CommandError::db(found.error()));
  if (!*found)
    return std::unexpected(
        CommandError::validation("undo_id", fmt::format("no journal_undo entry with id {}", *undo_id)));
  // A reference into `found`, which therefore has to stay alive while the row is read.
  const auto& row = **found;
  auto id = row.text(0);
  auto task_id = row.text(1);
  auto file_path = row.text(2);
  auto content = row.text(3);
  auto expires = row.int64(4);
  // Index 6, not 5: created_at sits at index 5 of the SELECT and is not needed here. Reordering
  // the selected columns means changing these indexes.
  auto worktree = row.text(6);
  if (!id) return std::unexpected(CommandError::db(id.error()));
  if (!task_id) return std::unexpected(CommandError::db(task_id.error()));
  if (!file_path) return std::unexpected(CommandError::db(file_path.error()));
  if (!content) return std::unexpected(CommandError::db(content.error()));
  if (!expires) return std::unexpected(CommandError::db(expires.error()));
  if (!worktree) return std::unexpected(CommandError::db(worktree.error()));

  // Checked again here because an entry can expire between being listed and being undone. This
  // comes before the file is touched.
  if (*expires <= core::now_ms())
    return std::unexpected(CommandError::validation("undo_id", "undo window has expired"));

  // Used twice, so that a path refused while locating it and one refused while writing give the
  // page the same message.
  const auto outside = [] {
    return CommandError::validation("file_path", "journal_undo file_path is outside the task worktree");
  };
  auto target = quick_mode::locate_in_worktree(*file_path, *worktree);
  if (!target) return std::unexpected(outside());
  if (auto written = quick_mode::write_worktree_file(*target, *content); !written) {
    // The write can itself report that the target is outside the worktree, even after
    // locate_in_worktree accepted it. Other write failures become io errors with their own
    // message.
    if (written.error().failure == quick_mode::WriteFailure::Outside) return std::unexpected(outside());
    return std::unexpected(CommandError::io(written.error().message));
  }

  // Deleted only after the write succeeded, so a failed write keeps the saved content and the undo
  // can be tried again. If the delete fails, the file is already restored but the command still
  // reports an error.
  if (auto del = state.db->execute("DELETE FROM journal_undo WHERE id = ?1", {*id}); !del)
    return std::unexpected(CommandError::db(del.error()));
  telemetry_enqueue(state, "quick_mode_undo_applied", nlohmann::json{{"task_id", *task_id}, {"undo_id", *id}});
  return nullptr;
}

CommandOutcome toggle(AppState& state, const Args& args) {
  auto project_id = args.get<std::string>("projectId");
  if (!project_id) return std::unexpected(project_id.error());
  auto enabled = args.get<bool>("enabled");
  if (!enabled) return std::unexpected(enabled.error());
  const int64_t now = core::now_ms();
  // An empty projectId selects the global default. It must be tested before the ULID check, which
  // is applied only to the per-project case.
  const bool global = project_id->empty();
  if (global) {
    // Inserts the setting on first use and overwrites it afterwards. The value is the JSON text
    // true or false, the form validate_setting accepts for this key.
    auto r = state.db->execute(
        "INSERT INTO settings (key, value, updated_at) VALUES (?1, ?2, ?3) "
        "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at",
        {"quick_mode_default", *enabled ? "true" : "false", now});
    if (!r) return std::unexpected(CommandError::db(r.error()));
  } else {
    ZELK_TRY(check_project_id(*project_id));
    auto r = state.db->execute("UPDATE project SET quick_mode_enabled = ?2, updated_at = ?3 WHERE id = ?1",
                               {*project_id, int64_t{*enabled ? 1 : 0}, now});
    if (!r) return std::unexpected(CommandError::db(r.error()));
  }
  // For a global toggle project_id is empty in the event, and `scope` tells the two cases apart.
  telemetry_enqueue(state, "quick_mode_toggled",
                    nlohmann::json{{"project_id", *project_id}, {"enabled", *enabled},
                                   {"scope", global ? "global" : "project"}});
  return nullptr;
}

}  // namespace

void register_quick_mode_commands(CommandTable& table) {
  table.add("quick_mode_check_command", check_command);
  table.add("quick_mode_list_undo_window", list_undo_window);
  table.add("quick_mode_undo", undo);
  table.add("quick_mode_toggle", toggle);
}

}  // namespace zelk::desktop
