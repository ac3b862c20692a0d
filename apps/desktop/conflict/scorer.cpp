/*
 * Builds a squad's conflict graph: score_conflicts loads each task's resources from the database,
 * or from its prompt when it declared none, compares the tasks pair by pair, grades every overlap
 * and merges the overlaps into nodes and links. Tasks are addressed by their index in the list
 * ordered by position, so the task list and its indexes must stay in step. One SymbolStep serves
 * the whole call and is filled before grading starts. A failed query, or a task or resource row
 * that does not parse, ends the call without a graph.
 */
#include "conflict/scorer.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "conflict/heuristic_extract.hpp"
#include "conflict/symbol_step.hpp"
#include "db/db_pool.hpp"
#include "zelk/core/glob.hpp"
#include "zelk/core/log.hpp"
#include "zelk/core/resource.hpp"
#include "zelk/core/time.hpp"
#include "zelk/core/time.hpp"

namespace zelk::desktop::conflict {
namespace {

using core::DeclaredResource;
using core::ResourceIndex;
using core::ResourceIntent;
using core::Ulid;

// What one task brings to the comparison. from_prompt is set only when nothing was declared and
// the prompt yielded at least one path.
struct TaskResources {
  Ulid task_id;
  std::string name;
  std::vector<DeclaredResource> resources;
  bool from_prompt = false;
};

// One path on which two tasks meet, task_a being the earlier one. The same pair and path can
// appear again, for example through an exact match and then a glob; score_conflicts merges these.
struct ResourceOverlap {
  size_t task_a;  // index into the task list
  size_t task_b;
  std::string path;
  ResourceIntent intent_a;
  ResourceIntent intent_b;
};

// Reduces the intents a task holds on one path to the most restrictive: {Read, Write} gives Write,
// {Write, Exclusive} gives Exclusive. An empty set falls through to Read.
ResourceIntent strongest_intent(const std::set<ResourceIntent>& intents) {
  for (auto i : {ResourceIntent::Exclusive, ResourceIntent::ReadWrite, ResourceIntent::Write}) {
    if (intents.contains(i)) return i;
  }
  return ResourceIntent::Read;
}

// Outside the span of the date-time conversion the stored value is clamped; it
// takes no part in scoring.
core::DateTime declared_at_time(int64_t ms) {
  return core::datetime_from_ms(std::clamp(ms, core::kMinDateTimeMs, core::kMaxDateTimeMs));
}

// Strict on purpose of completeness: the first value that cannot be read or parsed fails the call,
// since silently dropping a row could hide a conflict. Column numbers follow the SELECT list.
std::expected<std::vector<DeclaredResource>, CommandError> declared_rows(db::DbPool& pool,
                                                                         const std::string& task_text,
                                                                         const Ulid& task_id) {
  auto rows = pool.query(
      "SELECT id, path, intent, glob, exclusive, declared_at FROM declared_resource WHERE task_id = ?1",
      {task_text});
  if (!rows) return std::unexpected(CommandError::db(rows.error()));
  std::vector<DeclaredResource> out;
  out.reserve(rows->size());
  for (const auto& row : *rows) {
    auto id = row.text(0);
    auto path = row.text(1);
    auto intent = row.text(2);
    auto glob = row.boolean(3);
    auto exclusive = row.boolean(4);
    auto declared_at = row.int64(5);
    auto fail = [](const core::SqlError& e) { return std::unexpected(CommandError::db(e)); };
    if (!id) return fail(id.error());
    if (!path) return fail(path.error());
    if (!intent) return fail(intent.error());
    if (!glob) return fail(glob.error());
    if (!exclusive) return fail(exclusive.error());
    if (!declared_at) return fail(declared_at.error());
    const auto parsed_intent = core::intent_from_text(*intent);
    if (!parsed_intent) {
      return std::unexpected(CommandError::validation("intent", fmt::format("unrecognized intent `{}`", *intent)));
    }
    const auto parsed_id = Ulid::parse(*id);
    if (!parsed_id) return std::unexpected(CommandError::validation("ulid", fmt::format("invalid ULID `{}`", *id)));
    out.push_back(DeclaredResource{*parsed_id, task_id, std::move(*path), *parsed_intent, *glob, *exclusive,
                                   declared_at_time(*declared_at)});
  }
  return out;
}

std::vector<DeclaredResource> prompt_resources(std::string_view prompt, const Ulid& task_id) {
  std::vector<DeclaredResource> out;
  const auto now = core::datetime_from_ms(core::now_ms());
  for (auto& path : extract_prompt_paths(prompt)) {
    out.push_back(DeclaredResource{Ulid::generate(), task_id, std::move(path), ResourceIntent::Write, false, false, now});
  }
  return out;
}

// A task's resources with its glob patterns compiled once for all pairs.
struct IndexedTask {
  ResourceIndex index;
  std::vector<std::optional<core::GlobPattern>> patterns;  // one per index.globs(), nullopt when invalid

  // index is declared before patterns, so it is already built when this loop reads it. An invalid
  // pattern leaves nullopt instead of being skipped, which keeps patterns[g] paired with
  // globs()[g].
  explicit IndexedTask(const std::vector<DeclaredResource>& resources) : index(resources) {
    patterns.reserve(index.globs().size());
    for (const auto& g : index.globs()) {
      auto compiled = core::GlobPattern::compile(g.pattern);
      patterns.push_back(compiled ? std::optional(std::move(*compiled)) : std::nullopt);
    }
  }
};

// Matches one task's globs against the other's exact paths. i and j keep the pair's order
// whichever side has the globs, so with globs_on_a false the globbing task is j; the flag only
// decides which field takes the glob's intent.
void append_globbed(size_t i, const IndexedTask& globbing, size_t j, const IndexedTask& exact, bool globs_on_a,
                    std::vector<ResourceOverlap>& out) {
  const auto& globs = globbing.index.globs();
  for (size_t g = 0; g < globs.size(); ++g) {
    const auto& pattern = globbing.patterns[g];
    if (!pattern) continue;
    for (const auto& [key, entry] : exact.index.exact()) {
      if (!pattern->matches(entry.path)) continue;
      const auto other = strongest_intent(entry.intents);
      out.push_back({i, j, entry.path, globs_on_a ? globs[g].intent : other, globs_on_a ? other : globs[g].intent});
    }
  }
}

void append_pair_overlaps(size_t i, const IndexedTask& a, size_t j, const IndexedTask& b,
                          std::vector<ResourceOverlap>& out) {
  for (const auto& [key, entry] : a.index.exact()) {
    if (auto other = b.index.exact().find(key); other != b.index.exact().end()) {
      out.push_back({i, j, entry.path, strongest_intent(entry.intents), strongest_intent(other->second.intents)});
    }
  }
  append_globbed(i, a, j, b, true, out);
  append_globbed(i, b, j, a, false, out);
}

bool is_read(ResourceIntent i) { return i == ResourceIntent::Read; }
bool is_exclusive(ResourceIntent i) { return i == ResourceIntent::Exclusive; }

// Read with read is Low, read with write Medium, and read against an exclusive claim High. Two
// writers give High when the file has at least one top-level name, else Medium, so write with
// write on a missing file is Medium.
Severity overlap_severity(const ResourceOverlap& o, SymbolStep& symbols) {
  const auto x = o.intent_a;
  const auto y = o.intent_b;
  if (is_read(x) || is_read(y)) {
    if (is_exclusive(x) || is_exclusive(y)) return Severity::High;
    if (is_read(x) && is_read(y)) return Severity::Low;
    return Severity::Medium;
  }
  // Asked before the exclusive check although that result ignores it: count_names also logs files
  // that had to be skipped, and this order gives exclusive overlaps those events too.
  const size_t names = symbols.count_names(o.path);
  if (is_exclusive(x) || is_exclusive(y)) return Severity::High;
  return names > 0 ? Severity::High : Severity::Medium;
}

// Identity of a link. Severity is left out, so a repeat of the same task, path and intent keeps
// the severity of the overlap that came first.
struct LinkKey {
  size_t task;
  std::string path;
  ResourceIntent intent;
  bool operator==(const LinkKey&) const = default;
};
struct LinkKeyHash {
  size_t operator()(const LinkKey& k) const noexcept {
    return std::hash<std::string>{}(k.path) ^ (k.task * 0x9E3779B97F4A7C15ull) ^
           (static_cast<size_t>(k.intent) << 7);
  }
};

}  // namespace

std::expected<ConflictGraph, CommandError> score_conflicts(db::DbPool& pool, const Ulid& squad_id) {
  const auto started = std::chrono::steady_clock::now();
  const std::string squad_text = squad_id.to_string();

  // A project path that cannot be read only leaves the squad without a root.
  auto project = pool.query_optional(
      "SELECT project.path FROM project JOIN squad ON squad.project_id = project.id WHERE squad.id = ?1",
      {squad_text});
  // A failed query ends the call, while a missing row just leaves root empty. Without a root
  // SymbolStep finds no names, so write with write stays Medium.
  if (!project) return std::unexpected(CommandError::db(project.error()));
  std::optional<std::string> root;
  if (*project) {
    if (auto p = (*project)->text(0)) root = std::move(*p);
  }

  auto task_rows = pool.query("SELECT id, name, prompt FROM task WHERE squad_id = ?1 ORDER BY position",
                              {squad_text});
  if (!task_rows) return std::unexpected(CommandError::db(task_rows.error()));

  std::vector<TaskResources> tasks;
  tasks.reserve(task_rows->size());
  for (const auto& row : *task_rows) {
    auto id_text = row.text(0);
    if (!id_text) return std::unexpected(CommandError::db(id_text.error()));
    auto name = row.text(1);
    if (!name) return std::unexpected(CommandError::db(name.error()));
    auto prompt = row.text(2);
    if (!prompt) return std::unexpected(CommandError::db(prompt.error()));
    const auto id = Ulid::parse(*id_text);
    if (!id) return std::unexpected(CommandError::validation("ulid", fmt::format("invalid ULID `{}`", *id_text)));

    auto declared = declared_rows(pool, *id_text, *id);
    if (!declared) return std::unexpected(declared.error());
    TaskResources t{*id, std::move(*name), std::move(*declared), false};
    if (t.resources.empty()) {
      t.resources = prompt_resources(*prompt, *id);
      t.from_prompt = !t.resources.empty();
    }
    tasks.push_back(std::move(t));
  }

  std::vector<IndexedTask> indexes;
  indexes.reserve(tasks.size());
  for (const auto& t : tasks) indexes.emplace_back(t.resources);

  std::vector<ResourceOverlap> overlaps;
  for (size_t i = 0; i < tasks.size(); ++i) {
    for (size_t j = i + 1; j < tasks.size(); ++j) append_pair_overlaps(i, indexes[i], j, indexes[j], overlaps);
  }

  ConflictGraph graph;
  SymbolStep symbols(root);
  {
    // Only write-write overlaps consult the symbols: parse those files up front, side by side.
    std::vector<std::string> wanted;
    // Mirrors the condition under which overlap_severity reaches count_names. If the two drift
    // apart, files are parsed for nothing or left to be parsed one at a time.
    for (const auto& o : overlaps) {
      if (!is_read(o.intent_a) && !is_read(o.intent_b)) wanted.push_back(o.path);
    }
    symbols.prefetch(wanted);
  }
  std::vector<bool> has_node(tasks.size(), false);
  std::vector<std::pair<std::string, Severity>> files;  // first-appearance order
  std::unordered_map<std::string, size_t> file_slot;
  std::unordered_set<LinkKey, LinkKeyHash> linked;
  auto task_node_id = [&](size_t t) { return "task:" + tasks[t].task_id.to_string(); };

  for (const auto& o : overlaps) {
    const Severity sev = overlap_severity(o, symbols);
    auto [slot, fresh] = file_slot.try_emplace(o.path, files.size());
    if (fresh) {
      files.emplace_back(o.path, sev);
    } else {
      // Relies on Severity's enumerators rising from Low to High. A file met first as Medium and
      // later as High ends as High.
      files[slot->second].second = std::max(files[slot->second].second, sev);
    }
    for (size_t t : {o.task_a, o.task_b}) {
      if (!has_node[t]) {
        has_node[t] = true;
        graph.nodes.emplace_back(TaskNode{task_node_id(t), tasks[t].name});
      }
    }
    for (const auto& [t, intent] : {std::pair{o.task_a, o.intent_a}, std::pair{o.task_b, o.intent_b}}) {
      if (linked.insert(LinkKey{t, o.path, intent}).second) {
        graph.links.push_back(ConflictLink{task_node_id(t), "file:" + o.path, intent, sev});
      }
    }
  }
  // File nodes wait until here because a later overlap can still raise a file's severity; they
  // therefore follow all task nodes.
  for (auto& [path, sev] : files) graph.nodes.emplace_back(FileNode{"file:" + path, path, sev});

  // Judged over all tasks, not just those that overlap: a single task with a glob, even an invalid
  // one, gives low confidence in a graph without nodes.
  graph.low_confidence = std::ranges::any_of(tasks, [](const TaskResources& t) { return t.from_prompt; }) ||
                         std::ranges::any_of(indexes, [](const IndexedTask& ix) { return !ix.index.globs().empty(); });

  const auto elapsed = std::chrono::steady_clock::now() - started;
  const int64_t elapsed_ms =
      std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  if (elapsed_ms > SCORE_BUDGET_MS) {
    core::log::warn(kScorerTarget, "conflict scorer exceeded 1500ms budget",
                    {{"squad_id", squad_text}, {"elapsed_ms", elapsed_ms}});
  } else {
    // edges counts overlaps before merging, not links: one path shared by two tasks logs 1 and
    // yields 2 links.
    core::log::debug(kScorerTarget, "conflict scorer complete",
                     {{"squad_id", squad_text}, {"elapsed_ms", elapsed_ms}, {"edges", overlaps.size()}});
  }
  return graph;
}

}  // namespace zelk::desktop::conflict
