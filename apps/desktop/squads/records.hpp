#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/sql_param.hpp"
#include "ipc/args.hpp"
#include "ipc/command_error.hpp"
#include "zelk/core/provider.hpp"
#include "zelk/core/ulid.hpp"

namespace zelk::desktop::squads {

enum class TaskStatus { Pending, Running, AwaitingReview, Approved, Discarded, Merged, Failed, Cancelled };
enum class SquadStatus { Pending, Launching, Running, AwaitingReview, Completed, Failed, Cancelled };
enum class KanbanColumn { Pending, Running, AwaitingReview, Done };

std::string_view task_status_text(TaskStatus s);
std::string_view squad_status_text(SquadStatus s);
std::string_view kanban_column_text(KanbanColumn c);

// Stored texts. A task's "queued" and "paused" read as running; "completed",
// which the MCP server's status tool stores, reads as awaiting review.
std::expected<TaskStatus, CommandError> task_status_from_db_text(std::string_view text);
std::expected<SquadStatus, CommandError> squad_status_from_db_text(std::string_view text);
std::expected<KanbanColumn, CommandError> kanban_column_from_db_text(std::string_view text);
std::expected<core::Provider, CommandError> provider_from_db_text(std::string_view text);

// A provider inside a JSON argument: its wire text, or an object with that one
// key and a null value.
std::expected<core::Provider, std::string> provider_from_json_value(const ArgValue& v);

// Validation `field` / "stored id `{text}` is not a valid ULID".
std::expected<core::Ulid, CommandError> parse_stored_ulid(std::string_view text, std::string_view field);

struct Task {
  core::Ulid id;
  core::Ulid squad_id;
  std::string name;
  std::string prompt;
  core::Provider provider = core::Provider::ClaudeCode;
  std::string worktree_path;
  std::string worktree_branch;
  TaskStatus status = TaskStatus::Pending;
  int32_t position = 0;
  KanbanColumn kanban_column = KanbanColumn::Pending;
  int64_t created_at_ms = 0;
  int64_t updated_at_ms = 0;
};

struct Squad {
  core::Ulid id;
  core::Ulid project_id;
  std::string name;
  SquadStatus status = SquadStatus::Pending;
  std::string source_branch;
  int64_t created_at_ms = 0;
  std::optional<int64_t> started_at_ms;
  std::optional<int64_t> completed_at_ms;
  std::vector<Task> tasks;
};

// Column lists in the order squad_from_row and task_from_row read them.
inline constexpr std::string_view kSquadColumns =
    "id, project_id, name, status, source_branch, created_at, started_at, completed_at";
inline constexpr std::string_view kTaskColumns =
    "id, squad_id, name, prompt, provider, worktree_path, worktree_branch, status, position, kanban_column, "
    "created_at, updated_at";

std::expected<Squad, CommandError> squad_from_row(const db::Row& row);
std::expected<Task, CommandError> task_from_row(const db::Row& row);

// {id, projectId, name, status, sourceBranch, createdAt, startedAt, completedAt, tasks}
nlohmann::ordered_json squad_json(const Squad& s);
// {id, squadId, name, prompt, provider, worktreePath, worktreeBranch, status, position,
//  kanbanColumn, createdAt, updatedAt}
nlohmann::ordered_json task_json(const Task& t);

}  // namespace zelk::desktop::squads
