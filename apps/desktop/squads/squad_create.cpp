/*
 * Creates a squad: decodes the call's arguments, checks them, makes one git worktree per task and
 * stores the squad with its tasks. The argument checks, the project lookup and the home directory
 * come before the worktrees, so a bad request fails without touching the repository. The rows are
 * written only once the worktrees exist, because each task row holds its directory and branch.
 * Success returns the new squad's id as text.
 */
#include "squad_create.hpp"

#include "zelk/core/utf8.hpp"

#include <set>

#include <fmt/format.h>

#include "git_ops/home_dir.hpp"
#include "git_ops/task_worktree.hpp"
#include "git_ops/text_tail.hpp"
#include "git_ops/worktree_names.hpp"
#include "db/db_pool.hpp"
#include "records.hpp"
#include "state/app_state.hpp"
#include "zelk/core/time.hpp"

namespace zelk::desktop::squads {

namespace fs = std::filesystem;

// Fields are read in order and the first failure is returned, so one call reports one problem.
std::expected<TaskInput, std::string> TaskInput::decode_arg(const ArgValue& v) {
  auto rec = v.record("TaskInput", {"name", "prompt", "provider"});
  if (!rec) return std::unexpected(rec.error());
  TaskInput t;
  auto name = rec->field<std::string>("name");
  if (!name) return std::unexpected(name.error());
  auto prompt = rec->field<std::string>("prompt");
  if (!prompt) return std::unexpected(prompt.error());
  // Taken as raw JSON because a provider may be a plain text or an object with a single key.
  // child() carries the "/provider" path along with the value.
  auto provider = rec->field<nlohmann::ordered_json>("provider");
  if (!provider) return std::unexpected(provider.error());
  auto kind = provider_from_json_value(v.child(*provider, "/provider"));
  if (!kind) return std::unexpected(kind.error());
  t.name = std::move(*name);
  t.prompt = std::move(*prompt);
  t.provider = *kind;
  return t;
}

std::expected<CreateSquadParams, std::string> CreateSquadParams::decode_arg(const ArgValue& v) {
  auto rec = v.record("CreateSquadParams", {"projectId", "name", "tasks"});
  if (!rec) return std::unexpected(rec.error());
  CreateSquadParams p;
  auto project = rec->field<std::string>("projectId");
  if (!project) return std::unexpected(project.error());
  // The id is parsed before the other fields are read, so a malformed one is reported ahead of a
  // missing name or task list.
  auto id = core::Ulid::parse(*project);
  if (!id) return std::unexpected(std::string(core::ulid_error_text(id.error())));
  auto name = rec->field<std::string>("name");
  if (!name) return std::unexpected(name.error());
  auto tasks = rec->field<std::vector<TaskInput>>("tasks");
  if (!tasks) return std::unexpected(tasks.error());
  p.project_id = *id;
  p.name = std::move(*name);
  p.tasks = std::move(*tasks);
  return p;
}

namespace {

// input points into the caller's params.tasks, so a plan must not outlive the parameters or a
// change to that vector.
struct PlannedTask {
  core::Ulid id;
  const TaskInput* input;
  git_ops::TaskWorktree worktree;
};

// Stops at the first fault and names the task by its index from 0: a blank name in the second task
// gives tasks[1].name. An empty prompt is allowed, and one of exactly kMaxPromptBytes still
// passes, counted in bytes, not characters.
std::expected<void, CommandError> validate(const CreateSquadParams& params) {
  if (core::utf8::is_blank(params.name)) {
    return std::unexpected(CommandError::validation("name", "squad name must not be empty"));
  }
  if (params.tasks.empty()) {
    return std::unexpected(CommandError::validation("tasks", "squad must have at least one task"));
  }
  for (size_t i = 0; i < params.tasks.size(); ++i) {
    const auto& t = params.tasks[i];
    if (core::utf8::is_blank(t.name)) {
      return std::unexpected(CommandError::validation(fmt::format("tasks[{}].name", i), "task name must not be empty"));
    }
    if (t.prompt.size() > kMaxPromptBytes) {
      return std::unexpected(CommandError::validation(
          fmt::format("tasks[{}].prompt", i), fmt::format("prompt is {} bytes; max is {}", t.prompt.size(), kMaxPromptBytes)));
    }
  }
  return {};
}

}  // namespace

std::expected<std::string, CommandError> create_squad(AppState& state, const CreateSquadParams& params) {
  if (auto ok = validate(params); !ok) return std::unexpected(ok.error());

  const std::string project_id = params.project_id.to_string();
  auto row = state.db->query_optional("SELECT path FROM project WHERE id = ?1", {project_id});
  // Two different failures: the query itself went wrong, or it ran and found no such project.
  if (!row) return std::unexpected(CommandError::db(row.error()));
  if (!*row) return std::unexpected(CommandError::validation("project_id", fmt::format("no project with id {}", project_id)));
  auto path = (*row)->text(0);
  if (!path) return std::unexpected(CommandError::db(path.error()));
  const fs::path project_path(*path);

  const core::Ulid squad_id = core::Ulid::generate();
  // Read once, so the squad's creation time and both times of each task are equal.
  const int64_t now = core::now_ms();
  const std::string source_branch(kSquadSourceBranch);

  auto home = git_ops::user_home_dir();
  if (!home) return std::unexpected(CommandError::validation("home", "could not resolve user home directory"));
  std::vector<core::Ulid> task_ids;
  std::vector<git_ops::TaskWorktreeNames> names;
  // Ids are generated before anything is stored, because the worktree names are built from the
  // squad's and the task's id. From here on, index i means the same task in task_ids, names and
  // params.tasks.
  for (size_t i = 0; i < params.tasks.size(); ++i) {
    task_ids.push_back(core::Ulid::generate());
    names.push_back(git_ops::task_worktree_names(*home, squad_id, task_ids.back()));
  }
  auto worktrees = git_ops::create_task_worktrees(project_path, names, source_branch);
  if (!worktrees) return std::unexpected(worktrees.error());
  std::vector<PlannedTask> planned;
  planned.reserve(params.tasks.size());
  for (size_t i = 0; i < params.tasks.size(); ++i) {
    // Result i is taken to be the worktree made for names[i]; this pairing gives each task its own
    // directory.
    planned.push_back({task_ids[i], &params.tasks[i], std::move((*worktrees)[i])});
  }

  const std::string squad_text = squad_id.to_string();
  {
    // The squad and its tasks go in as one unit: any failed insert returns before the commit. The
    // squad's row comes first because the task rows refer to its id.
    auto tx = state.db->begin();
    if (!tx) return std::unexpected(CommandError::db(tx.error()));
    auto ins = tx->conn().execute(
        "INSERT INTO squad (id, project_id, name, status, source_branch, created_at) "
        "VALUES (?1, ?2, ?3, 'pending', ?4, ?5)",
        {squad_text, project_id, params.name, source_branch, now});
    if (!ins) return std::unexpected(CommandError::db(ins.error()));
    for (size_t i = 0; i < planned.size(); ++i) {
      const auto& p = planned[i];
      const std::string task_text = p.id.to_string();
      // Lossy only for a home directory that is not UTF-8; the row keeps a readable path.
      const std::string dir = core::utf8::lossy(p.worktree.directory.string());
      // The position is the task's index in the request, so three tasks get 0, 1 and 2 and keep
      // the order given. ?9 is used twice, for created_at and updated_at.
      auto t = tx->conn().execute(
          "INSERT INTO task (id, squad_id, name, prompt, provider, worktree_path, worktree_branch, status, position, "
          "kanban_column, created_at, updated_at) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 'pending', ?8, 'pending', ?9, ?9)",
          {task_text, squad_text, p.input->name, p.input->prompt, core::provider_wire(p.input->provider), dir,
           p.worktree.branch, static_cast<int64_t>(i), now});
      if (!t) return std::unexpected(CommandError::db(t.error()));
    }
    if (auto c = tx->commit(); !c) return std::unexpected(CommandError::db(c.error()));
  }

  nlohmann::json props;
  props["task_count"] = params.tasks.size();
  // The set drops repeats and sorts: two aider tasks and one cline task report a task_count of 3
  // and the providers aider and cline.
  std::set<std::string_view> providers;
  for (const auto& t : params.tasks) providers.insert(core::provider_wire(t.provider));
  props["providers"] = nlohmann::json::array();
  for (auto p : providers) props["providers"].push_back(p);
  // Telemetry may be absent. The event is sent after the commit, so a squad that failed to be
  // stored is not counted.
  if (state.telemetry) state.telemetry->enqueue("squad_created", props);
  return squad_text;
}

}  // namespace zelk::desktop::squads
