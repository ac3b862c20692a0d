/*
 * Serves squad reads and the launch step straight from SQL, turning rows into Squad values and
 * failures into a CommandError. Id text is parsed before the database is touched, so malformed
 * input ends as a validation error without a query. Launching and single reads then bind the
 * parsed id rendered back to text, and an id with no row is also a validation error on squad_id.
 * SQL failures come back as db errors instead.
 */
#include "squad_queries.hpp"

#include <fmt/format.h>

#include "db/db_pool.hpp"
#include "git_ops/project_record.hpp"
#include "state/app_state.hpp"
#include "zelk/core/time.hpp"

namespace zelk::desktop::squads {

std::expected<core::Ulid, CommandError> parse_squad_id(std::string_view text) {
  auto id = core::Ulid::parse(text);
  if (!id) return std::unexpected(CommandError::validation("squad_id", "squad_id is not a valid ULID"));
  return *id;
}

std::expected<void, CommandError> launch_squad(AppState& state, std::string_view squad_id_arg, bool override_conflicts) {
  auto id = parse_squad_id(squad_id_arg);
  if (!id) return std::unexpected(id.error());
  const std::string text = id->to_string();
  // An UPDATE that matches no row still succeeds in SQL, so an unknown id has to be caught by this
  // count before anything is written.
  auto count = state.db->query_one("SELECT COUNT(*) FROM squad WHERE id = ?1", {text});
  if (!count) return std::unexpected(CommandError::db(count.error()));
  auto n = count->int64(0);
  if (!n) return std::unexpected(CommandError::db(n.error()));
  if (*n == 0) {
    return std::unexpected(CommandError::validation("squad_id", fmt::format("no squad with id {}", squad_id_arg)));
  }
  // Both updates bind this one reading, so on a first launch the squad's started_at equals its
  // tasks' updated_at.
  const int64_t now = core::now_ms();
  if (auto r = state.db->execute(
          "UPDATE task SET status = 'running', kanban_column = 'running', updated_at = ?2 WHERE squad_id = ?1",
          {text, now});
      !r) {
    return std::unexpected(CommandError::db(r.error()));
  }
  // COALESCE writes the time only while started_at is NULL. A squad launched at 1000 and again at
  // 5000 keeps started_at 1000, while its tasks' updated_at moves to 5000.
  if (auto r = state.db->execute(
          "UPDATE squad SET status = 'running', started_at = COALESCE(started_at, ?2) WHERE id = ?1", {text, now});
      !r) {
    return std::unexpected(CommandError::db(r.error()));
  }
  // Reached only after both updates succeeded, so a failed launch queues no event.
  nlohmann::json props;
  props["squad_id"] = std::string(squad_id_arg);
  props["override_conflicts"] = override_conflicts;
  if (state.telemetry) state.telemetry->enqueue("squad_launched", props);
  return {};
}

std::expected<Squad, CommandError> get_squad(AppState& state, std::string_view squad_id_arg) {
  auto id = parse_squad_id(squad_id_arg);
  if (!id) return std::unexpected(id.error());
  const std::string text = id->to_string();
  auto row = state.db->query_optional(fmt::format("SELECT {} FROM squad WHERE id = ?1", kSquadColumns), {text});
  // The result has two layers: the outer one fails on an SQL error, the inner one is empty when no
  // squad has this id.
  if (!row) return std::unexpected(CommandError::db(row.error()));
  if (!*row) return std::unexpected(CommandError::validation("squad_id", fmt::format("no squad with id {}", text)));
  auto squad = squad_from_row(**row);
  if (!squad) return std::unexpected(squad.error());
  auto rows = state.db->query(fmt::format("SELECT {} FROM task WHERE squad_id = ?1 ORDER BY position ASC", kTaskColumns),
                              {text});
  if (!rows) return std::unexpected(CommandError::db(rows.error()));
  // The query's order carries over into tasks through push_back. One row that cannot be converted
  // fails the whole call, so a caller never gets a partial task list.
  for (const auto& r : *rows) {
    auto task = task_from_row(r);
    if (!task) return std::unexpected(task.error());
    squad->tasks.push_back(std::move(*task));
  }
  return squad;
}

std::expected<std::vector<Squad>, CommandError> list_squads(AppState& state,
                                                            const std::optional<std::string>& project_id) {
  // Declared ahead of the branches so that the filtered and unfiltered queries share the error
  // check and the conversion loop below.
  std::expected<std::vector<db::Row>, db::SqlError> rows;
  if (project_id) {
    if (auto ok = git_ops::parse_project_id(*project_id); !ok) return std::unexpected(ok.error());
    rows = state.db->query(
        fmt::format("SELECT {} FROM squad WHERE project_id = ?1 ORDER BY created_at DESC", kSquadColumns),
        {*project_id});
  } else {
    rows = state.db->query(fmt::format("SELECT {} FROM squad ORDER BY created_at DESC", kSquadColumns));
  }
  if (!rows) return std::unexpected(CommandError::db(rows.error()));
  std::vector<Squad> out;
  out.reserve(rows->size());
  for (const auto& r : *rows) {
    auto s = squad_from_row(r);
    if (!s) return std::unexpected(s.error());
    out.push_back(std::move(*s));
  }
  return out;
}

}  // namespace zelk::desktop::squads
