// Tools over the task table: read a task, change its status, list running tasks, ask for review.
#include "zelk/core/utf8.hpp"
#include "tools/bodies.hpp"
#include "tools/support.hpp"

#include "zelk/core/time.hpp"
#include "zelk/core/ulid.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace zelk::mcp::tools {
namespace {

using json = nlohmann::json;

// The refusal text quotes this list in this order, and the tests compare that text whole, so
// adding or moving a status changes a visible message. Matching is exact: `running` passes,
// `Running` does not.
const std::vector<std::string_view> kStatuses = {"pending",   "queued", "running", "paused",
                                                 "completed", "cancelled", "failed", "awaiting_review"};

// The five bound values go in as id, task_id, seq, payload, created_at; `run_id` stays NULL and
// `kind` is fixed to `status`, so neither is a parameter.
constexpr const char* kInsertJournal =
    "INSERT INTO journal_entry (id, task_id, run_id, kind, seq, payload, created_at)\n"
    "         VALUES (?1, ?2, NULL, 'status', ?3, ?4, ?5)";

// Numbers run per task over entries of all kinds: a task whose highest seq is 4 gets 5, and a task
// without entries gets 1 through COALESCE. Both callers ask inside the transaction that also
// inserts the entry.
std::expected<int64_t, Error> next_seq(Lease& l, const std::string& task_id) {
  ZELK_TRY_ASSIGN(st, prepare(l, "SELECT COALESCE(MAX(seq), 0) + 1 FROM journal_entry WHERE task_id = ?1"));
  ZELK_TRY(bind_all(st, task_id));
  ZELK_TRY_ASSIGN(row, step(st));
  // An aggregate without GROUP BY yields one row even over no entries, so this is just a guard.
  if (!row) return 1;
  return int_col(st, 0);
}

// The id is made here and returned, since the callers report it as `journal_entry_id`.
std::expected<std::string, Error> insert_journal(Lease& l, const std::string& task_id, int64_t seq,
                                                     const json& payload, int64_t now) {
  std::string id = core::Ulid::generate().to_string();
  ZELK_TRY_ASSIGN(st, prepare(l, kInsertJournal));
  ZELK_TRY(bind_all(st, id, task_id, seq, payload.dump(), now));
  ZELK_TRY(step(st));
  return id;
}

// Maps the transaction's own error to a Database error, so that ZELK_TRY_ASSIGN can pass it on
// from a tool.
std::expected<Transaction, Error> begin(Lease& l) {
  auto tx = Transaction::begin(l);
  if (!tx) return std::unexpected(Error{tx.error(), ErrorKind::Database, {}});
  return std::move(*tx);
}

std::expected<void, Error> commit(Transaction& tx) {
  if (auto r = tx.commit(); !r) return std::unexpected(Error{r.error(), ErrorKind::Database, {}});
  return {};
}

}  // namespace

// An unknown but well-formed id is a success with JSON null, whereas `update_task_status` treats
// it as an error.
Outcome get_task(const ServerContext& ctx, const GetTaskParams& p) {
  ZELK_TRY(check_ulid("task_id", p.task_id));
  ZELK_TRY_ASSIGN(l, lease(ctx));
  ZELK_TRY_ASSIGN(st, prepare(l,
                              "SELECT id, squad_id, name, prompt, provider, worktree_path, worktree_branch, status, "
                              "position, kanban_column, created_at, updated_at FROM task WHERE id = ?1"));
  ZELK_TRY(bind_all(st, p.task_id));
  ZELK_TRY_ASSIGN(row, step(st));
  if (!row) return json(nullptr);
  // Names follow the SELECT's columns 0 to 7 by index; a change to either list must be made in
  // both, along with the fixed indexes 8 to 11 below.
  static constexpr const char* kText[] = {"id", "squad_id", "name", "prompt", "provider", "worktree_path",
                                          "worktree_branch", "status"};
  json out = json::object();
  for (int i = 0; i < 8; ++i) {
    ZELK_TRY_ASSIGN(v, text_col(st, i));
    out[kText[i]] = std::move(v);  // a prompt may be long: moved, not copied
  }
  ZELK_TRY_ASSIGN(position, int_col(st, 8));
  ZELK_TRY_ASSIGN(column, text_col(st, 9));
  ZELK_TRY_ASSIGN(created, int_col(st, 10));
  ZELK_TRY_ASSIGN(updated, int_col(st, 11));
  out["position"] = position;
  out["kanban_column"] = std::move(column);
  out["created_at"] = created;
  out["updated_at"] = updated;
  return out;
}

// Id and status are checked before a connection is leased, the id first. From `begin` on, each
// early return leaves the transaction uncommitted, so a failed journal insert also undoes the
// status change.
Outcome update_task_status(const ServerContext& ctx, const UpdateTaskStatusParams& p) {
  ZELK_TRY(check_ulid("task_id", p.task_id));
  if (std::find(kStatuses.begin(), kStatuses.end(), p.status) == kStatuses.end())
    return std::unexpected(Error{fmt::format("status `{}` not in allowed set: {}", p.status, quoted_list(kStatuses))});
  ZELK_TRY_ASSIGN(l, lease(ctx));
  ZELK_TRY_ASSIGN(tx, begin(l));
  // Declared outside the block because the old status goes into both the journal payload and the
  // answer, while the read statement ends with its scope, before the update is prepared.
  std::string from;
  {
    ZELK_TRY_ASSIGN(st, prepare(l, "SELECT id, status FROM task WHERE id = ?1"));
    ZELK_TRY(bind_all(st, p.task_id));
    ZELK_TRY_ASSIGN(row, step(st));
    if (!row) return std::unexpected(Error{fmt::format("task `{}` not found", p.task_id)});
    ZELK_TRY_ASSIGN(status, text_col(st, 1));
    from = std::move(status);
  }
  // One clock reading serves the task's `updated_at` and the entry's `created_at`, so the two can
  // be matched exactly.
  const int64_t now = core::now_ms();
  {
    ZELK_TRY_ASSIGN(st, prepare(l, "UPDATE task SET status = ?1, updated_at = ?2 WHERE id = ?3"));
    ZELK_TRY(bind_all(st, p.status, now, p.task_id));
    ZELK_TRY(step(st));
  }
  ZELK_TRY_ASSIGN(seq, next_seq(l, p.task_id));
  ZELK_TRY_ASSIGN(entry, insert_journal(l, p.task_id, seq, json{{"from", from}, {"to", p.status}}, now));
  ZELK_TRY(commit(tx));
  return json{{"task_id", p.task_id}, {"from", from}, {"to", p.status}, {"journal_entry_id", entry}};
}

// The squad itself is not looked up: an unknown squad gives an empty array, not an error.
Outcome list_active_tasks(const ServerContext& ctx, const ListActiveTasksParams& p) {
  ZELK_TRY(check_ulid("squad_id", p.squad_id));
  ZELK_TRY_ASSIGN(l, lease(ctx));
  ZELK_TRY_ASSIGN(st, prepare(l,
                              "SELECT id, name, provider, status, position FROM task WHERE squad_id = ?1 AND status = "
                              "'running' ORDER BY position ASC"));
  ZELK_TRY(bind_all(st, p.squad_id));
  json rows = json::array();
  while (true) {
    ZELK_TRY_ASSIGN(row, step(st));
    if (!row) break;
    ZELK_TRY_ASSIGN(id, text_col(st, 0));
    ZELK_TRY_ASSIGN(name, text_col(st, 1));
    ZELK_TRY_ASSIGN(provider, text_col(st, 2));
    ZELK_TRY_ASSIGN(status, text_col(st, 3));
    ZELK_TRY_ASSIGN(position, int_col(st, 4));
    rows.push_back({{"id", id}, {"name", name}, {"provider", provider}, {"status", status}, {"position", position}});
  }
  return rows;
}

// The former status is neither read nor journaled, so the update itself has to reveal a missing
// task.
Outcome request_human_review(const ServerContext& ctx, const RequestHumanReviewParams& p) {
  ZELK_TRY(check_ulid("task_id", p.task_id));
  if (core::utf8::is_blank(p.reason)) return std::unexpected(Error{"reason must be non-empty"});
  ZELK_TRY_ASSIGN(l, lease(ctx));
  ZELK_TRY_ASSIGN(tx, begin(l));
  const int64_t now = core::now_ms();
  {
    ZELK_TRY_ASSIGN(st, prepare(l, "UPDATE task SET status = 'awaiting_review', updated_at = ?1 WHERE id = ?2"));
    ZELK_TRY(bind_all(st, now, p.task_id));
    ZELK_TRY(step(st));
    // SQLite counts matched rows even if the values stay the same, so asking again for a task
    // already awaiting review succeeds and adds another entry.
    if (l->changes() == 0) return std::unexpected(Error{fmt::format("task `{}` not found", p.task_id)});
  }
  ZELK_TRY_ASSIGN(seq, next_seq(l, p.task_id));
  // An absent context is written as null, which keeps the key in the payload.
  json payload = {{"review_requested", true}, {"reason", p.reason}, {"context", p.context.value_or(json(nullptr))}};
  ZELK_TRY_ASSIGN(entry, insert_journal(l, p.task_id, seq, payload, now));
  ZELK_TRY(commit(tx));
  return json{{"task_id", p.task_id}, {"journal_entry_id", entry}, {"new_status", "awaiting_review"}};
}

}  // namespace zelk::mcp::tools
