/*
 * Converts squads and tasks from database rows to records and from records to the JSON sent out.
 * The row readers fetch columns by position, in the order of the column lists in the header, then
 * check the contents and fill the record last, so a caller gets a complete record or the first
 * error. A column that can't be read gives a db error, while an unknown text, a bad id or an
 * out-of-range time gives a validation error naming the field. squad_from_row leaves the task list
 * empty for its caller to fill before squad_json writes it.
 */
#include "records.hpp"

#include <array>
#include <limits>

#include <fmt/format.h>

#include "ipc/stored_time.hpp"
#include "zelk/core/time.hpp"

namespace zelk::desktop::squads {

namespace {

// Entry i is the text of the enumerator with value i: the text functions index by the enum and
// find_text casts the index back. AwaitingReview is 2 and so reads "awaiting_review". A change to
// the enum's order has to be made here too, or stored texts change meaning without a compile
// error.
constexpr std::array<std::string_view, 8> kTaskStatus = {"pending",   "running", "awaiting_review", "approved",
                                                         "discarded", "merged",  "failed",          "cancelled"};
constexpr std::array<std::string_view, 7> kSquadStatus = {"pending",   "launching", "running",  "awaiting_review",
                                                          "completed", "failed",    "cancelled"};
constexpr std::array<std::string_view, 4> kKanban = {"pending", "running", "awaiting_review", "done"};
// The position found here is used as an index into core::kAllProviders, so both lists must keep
// the same order.
constexpr std::array<std::string_view, 7> kProviders = {"claude_code", "codex_cli", "cursor_cli", "aider",
                                                        "cline",       "open_code", "ollama"};

// Exact, case-sensitive search. The cast is right only for enums numbered from 0 in the order of
// the table.
template <class E, size_t N>
std::optional<E> find_text(const std::array<std::string_view, N>& names, std::string_view text) {
  for (size_t i = 0; i < N; ++i) {
    if (names[i] == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

// An absent time becomes JSON null, so the key is still written and the reader sees that the event
// has not happened.
nlohmann::ordered_json opt_time(const std::optional<int64_t>& ms) {
  if (!ms) return nullptr;
  return core::datetime_json(core::datetime_from_ms(*ms));
}

nlohmann::ordered_json time_json(int64_t ms) { return core::datetime_json(core::datetime_from_ms(ms)); }

}  // namespace

std::string_view task_status_text(TaskStatus s) { return kTaskStatus[static_cast<size_t>(s)]; }
std::string_view squad_status_text(SquadStatus s) { return kSquadStatus[static_cast<size_t>(s)]; }
std::string_view kanban_column_text(KanbanColumn c) { return kKanban[static_cast<size_t>(c)]; }

std::expected<TaskStatus, CommandError> task_status_from_db_text(std::string_view text) {
  // Texts of the table win; the aliases below are tried only after that. They are read but not
  // written back: a row with "queued" becomes Running, whose text is "running".
  if (auto s = find_text<TaskStatus>(kTaskStatus, text)) return *s;
  if (text == "queued" || text == "paused") return TaskStatus::Running;
  if (text == "completed") return TaskStatus::AwaitingReview;
  return std::unexpected(CommandError::validation("task.status", fmt::format("unknown task status `{}` in DB", text)));
}

std::expected<SquadStatus, CommandError> squad_status_from_db_text(std::string_view text) {
  if (auto s = find_text<SquadStatus>(kSquadStatus, text)) return *s;
  return std::unexpected(
      CommandError::validation("squad.status", fmt::format("unknown squad status `{}` in DB", text)));
}

std::expected<KanbanColumn, CommandError> kanban_column_from_db_text(std::string_view text) {
  if (auto c = find_text<KanbanColumn>(kKanban, text)) return *c;
  return std::unexpected(
      CommandError::validation("task.kanban_column", fmt::format("unknown kanban column `{}` in DB", text)));
}

std::expected<core::Provider, CommandError> provider_from_db_text(std::string_view text) {
  // Stored providers go through core's wire texts, not through the local table, which serves JSON
  // arguments only.
  if (auto p = core::provider_from_wire(text)) return *p;
  return std::unexpected(
      CommandError::validation("task.provider", fmt::format("unknown provider variant `{}` in DB", text)));
}

std::expected<core::Provider, std::string> provider_from_json_value(const ArgValue& v) {
  // unit_variant gives the index of the matched name, or an error text that is handed on
  // unchanged.
  auto i = v.unit_variant(kProviders);
  if (!i) return std::unexpected(i.error());
  return core::kAllProviders[*i];
}

std::expected<core::Ulid, CommandError> parse_stored_ulid(std::string_view text, std::string_view field) {
  auto id = core::Ulid::parse(text);
  if (!id) {
    return std::unexpected(
        CommandError::validation(std::string(field), fmt::format("stored id `{}` is not a valid ULID", text)));
  }
  return *id;
}

// All eight columns are fetched before any content is judged, so a read failure is reported ahead
// of a bad id or status. The checks then run in a fixed order: id, project id, status, times.
std::expected<Squad, CommandError> squad_from_row(const db::Row& row) {
  auto id = row.text(0);
  if (!id) return std::unexpected(CommandError::db(id.error()));
  auto project_id = row.text(1);
  if (!project_id) return std::unexpected(CommandError::db(project_id.error()));
  auto name = row.text(2);
  if (!name) return std::unexpected(CommandError::db(name.error()));
  auto status = row.text(3);
  if (!status) return std::unexpected(CommandError::db(status.error()));
  auto source = row.text(4);
  if (!source) return std::unexpected(CommandError::db(source.error()));
  auto created = row.int64(5);
  if (!created) return std::unexpected(CommandError::db(created.error()));
  auto started = row.opt_int64(6);
  if (!started) return std::unexpected(CommandError::db(started.error()));
  auto completed = row.opt_int64(7);
  if (!completed) return std::unexpected(CommandError::db(completed.error()));

  Squad s;
  auto sid = parse_stored_ulid(*id, "squad.id");
  if (!sid) return std::unexpected(sid.error());
  auto pid = parse_stored_ulid(*project_id, "squad.project_id");
  if (!pid) return std::unexpected(pid.error());
  auto st = squad_status_from_db_text(*status);
  if (!st) return std::unexpected(st.error());
  // created_at is wrapped in an optional only to give the three pairs one type. A null start or
  // completion time is skipped, since a squad that has not started or finished has none. Checking
  // here means squad_json does not meet a time outside the date range.
  for (const auto& [column, ms] : {std::pair{"created_at", std::optional<int64_t>(*created)},
                                   std::pair{"started_at", *started}, std::pair{"completed_at", *completed}}) {
    if (!ms) continue;
    if (auto in_range = check_stored_time("squad", column, *ms); !in_range) return std::unexpected(in_range.error());
  }
  s.id = *sid;
  s.project_id = *pid;
  s.name = std::move(*name);
  s.status = *st;
  s.source_branch = std::move(*source);
  s.created_at_ms = *created;
  s.started_at_ms = *started;
  s.completed_at_ms = *completed;
  return s;
}

std::expected<Task, CommandError> task_from_row(const db::Row& row) {
  // Columns 0 to 7 are all text and are read in one loop, so the indexes below are column
  // positions: 4 is the provider and 7 the status. A change to kTaskColumns must be followed here.
  std::string text[8];
  for (size_t i = 0; i < 8; ++i) {
    auto v = row.text(i);
    if (!v) return std::unexpected(CommandError::db(v.error()));
    text[i] = std::move(*v);
  }
  auto position = row.int64(8);
  if (!position) return std::unexpected(CommandError::db(position.error()));
  // The column is read as 64 bits but kept as 32, so the range is checked before the cast further
  // down could change the number. 2147483647 passes; 2147483648 is refused as a db error, like a
  // column that fails to decode.
  if (*position < std::numeric_limits<int32_t>::min() || *position > std::numeric_limits<int32_t>::max()) {
    return std::unexpected(CommandError::db(
        fmt::format("error occurred while decoding column \"position\": {} out of range for i32", *position)));
  }
  auto column = row.text(9);
  if (!column) return std::unexpected(CommandError::db(column.error()));
  auto created = row.int64(10);
  if (!created) return std::unexpected(CommandError::db(created.error()));
  auto updated = row.int64(11);
  if (!updated) return std::unexpected(CommandError::db(updated.error()));

  Task t;
  // When a row has several faults, this order decides which one is reported: id, squad id,
  // provider, status, kanban column, then the times.
  auto id = parse_stored_ulid(text[0], "task.id");
  if (!id) return std::unexpected(id.error());
  auto squad_id = parse_stored_ulid(text[1], "task.squad_id");
  if (!squad_id) return std::unexpected(squad_id.error());
  auto provider = provider_from_db_text(text[4]);
  if (!provider) return std::unexpected(provider.error());
  auto status = task_status_from_db_text(text[7]);
  if (!status) return std::unexpected(status.error());
  auto kanban = kanban_column_from_db_text(*column);
  if (!kanban) return std::unexpected(kanban.error());
  // Neither time may be null for a task, so there is nothing to skip as there is for a squad.
  for (const auto& [name, ms] : {std::pair{"created_at", *created}, std::pair{"updated_at", *updated}}) {
    if (auto in_range = check_stored_time("task", name, ms); !in_range) return std::unexpected(in_range.error());
  }
  t.id = *id;
  t.squad_id = *squad_id;
  t.name = std::move(text[2]);
  t.prompt = std::move(text[3]);
  t.provider = *provider;
  t.worktree_path = std::move(text[5]);
  t.worktree_branch = std::move(text[6]);
  t.status = *status;
  t.position = static_cast<int32_t>(*position);
  t.kanban_column = *kanban;
  t.created_at_ms = *created;
  t.updated_at_ms = *updated;
  return t;
}

// ordered_json keeps insertion order, so the order of these assignments is the order of keys in
// the output.
nlohmann::ordered_json task_json(const Task& t) {
  nlohmann::ordered_json j;
  j["id"] = t.id.to_string();
  j["squadId"] = t.squad_id.to_string();
  j["name"] = t.name;
  j["prompt"] = t.prompt;
  j["provider"] = core::provider_wire(t.provider);
  j["worktreePath"] = t.worktree_path;
  j["worktreeBranch"] = t.worktree_branch;
  j["status"] = task_status_text(t.status);
  j["position"] = t.position;
  j["kanbanColumn"] = kanban_column_text(t.kanban_column);
  j["createdAt"] = time_json(t.created_at_ms);
  j["updatedAt"] = time_json(t.updated_at_ms);
  return j;
}

nlohmann::ordered_json squad_json(const Squad& s) {
  nlohmann::ordered_json j;
  j["id"] = s.id.to_string();
  j["projectId"] = s.project_id.to_string();
  j["name"] = s.name;
  j["status"] = squad_status_text(s.status);
  j["sourceBranch"] = s.source_branch;
  j["createdAt"] = time_json(s.created_at_ms);
  j["startedAt"] = opt_time(s.started_at_ms);
  j["completedAt"] = opt_time(s.completed_at_ms);
  // Set to an array before the loop, so that a squad without tasks gives [] and not a missing key.
  j["tasks"] = nlohmann::ordered_json::array();
  for (const auto& t : s.tasks) j["tasks"].push_back(task_json(t));
  return j;
}

}  // namespace zelk::desktop::squads
