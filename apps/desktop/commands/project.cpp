/*
 * Lets the page register, list and unregister projects and switch two per-project flags. Each
 * handler decodes its arguments, does its database work directly or through git_ops, and answers
 * JSON or a CommandError. The commands that change an existing project check the id before any SQL
 * runs, and both flag commands share set_flag, which differs only in the statement it is given.
 */
#include "commands/project.hpp"

#include <fmt/format.h>

#include "commands/project_args.hpp"
#include "db/db_pool.hpp"
#include "git_ops/project_record.hpp"
#include "git_ops/project_registry.hpp"
#include "ipc/command_table.hpp"
#include "state/app_state.hpp"
#include "zelk/core/time.hpp"
#include "zelk/core/try.hpp"

namespace zelk::desktop {

namespace {

using git_ops::ProjectRegisterParams;

CommandOutcome project_register(AppState& state, const Args& args) {
  auto params = args.get<ProjectRegisterParams>("params");
  if (!params) return std::unexpected(params.error());
  auto project = git_ops::register_project(state, *params);
  if (!project) return std::unexpected(project.error());
  return git_ops::project_json(*project);
}

CommandOutcome project_list(AppState& state, const Args&) {
  // The columns come from kProjectColumns and project_from_row reads them back, so the two must
  // change together. Only that constant is formatted into the SQL.
  auto rows = state.db->query(fmt::format("SELECT {} FROM project ORDER BY updated_at DESC", git_ops::kProjectColumns));
  if (!rows) return std::unexpected(CommandError::db(rows.error()));
  auto out = nlohmann::ordered_json::array();
  for (const auto& row : *rows) {
    auto p = git_ops::project_from_row(row);
    // One unreadable row fails the whole list; no partial list is returned.
    if (!p) return std::unexpected(p.error());
    out.push_back(git_ops::project_json(*p));
  }
  return out;
}

CommandOutcome project_unregister(AppState& state, const Args& args) {
  auto id = args.get<std::string>("projectId");
  if (!id) return std::unexpected(id.error());
  ZELK_TRY(git_ops::parse_project_id(*id));
  // The number of deleted rows is not looked at, so a well-formed id that matches no project also
  // answers null.
  if (auto r = state.db->execute("DELETE FROM project WHERE id = ?1", {*id}); !r) {
    return std::unexpected(CommandError::db(r.error()));
  }
  return nullptr;
}

// Both flag setters: the column is fixed per command, never taken from input.
CommandOutcome set_flag(AppState& state, const Args& args, std::string_view sql) {
  auto id = args.get<std::string>("projectId");
  if (!id) return std::unexpected(id.error());
  auto enabled = args.get<bool>("enabled");
  if (!enabled) return std::unexpected(enabled.error());
  ZELK_TRY(git_ops::parse_project_id(*id));
  // Every statement passed in must number its placeholders this way: ?1 the project id, ?2 the
  // flag as 1 or 0, ?3 the update time in milliseconds.
  if (auto r = state.db->execute(sql, {*id, *enabled ? 1 : 0, core::now_ms()}); !r) {
    return std::unexpected(CommandError::db(r.error()));
  }
  return nullptr;
}

}  // namespace

void register_project_commands(CommandTable& table) {
  table.add("project_register", project_register);
  table.add("project_list", project_list);
  table.add("project_unregister", project_unregister);
  table.add("project_set_branch_protection_enabled", [](AppState& s, const Args& a) {
    return set_flag(s, a, "UPDATE project SET branch_protection_enabled = ?2, updated_at = ?3 WHERE id = ?1");
  });
  table.add("project_set_quick_mode", [](AppState& s, const Args& a) {
    return set_flag(s, a, "UPDATE project SET quick_mode_enabled = ?2, updated_at = ?3 WHERE id = ?1");
  });
}

}  // namespace zelk::desktop
