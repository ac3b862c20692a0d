// Declared resources of a task and the conflict edges between the tasks of a squad.
#include "logging/log.hpp"
#include "tools/bodies.hpp"
#include "tools/project_paths.hpp"
#include "tools/support.hpp"
#include "zelk/core/utf8.hpp"

#include "zelk/core/glob.hpp"
#include "zelk/core/resource.hpp"
#include "zelk/core/time.hpp"
#include "zelk/core/ulid.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>

namespace zelk::mcp::tools {
namespace {

using json = nlohmann::json;
using core::ResourceIntent;

const std::vector<std::string_view> kIntents = {"read", "write", "read_write", "exclusive"};

// Looks for a component that is exactly two dots, so a name such as a..b passes while a/../b does
// not.
bool has_parent_component(std::string_view path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    if (path.substr(start, slash - start) == "..") return true;
    start = slash + 1;
  }
  return false;
}

// The set is sorted, so its last element is the greatest by the order of the enum's values. It
// must not be empty, since rbegin of an empty set cannot be read.
ResourceIntent strongest(const std::set<ResourceIntent>& intents) { return *intents.rbegin(); }

json edge(const std::string& a, const std::string& b, const std::string& path, ResourceIntent ia, ResourceIntent ib) {
  return {{"task_a", a}, {"task_b", b}, {"file_path", path}, {"intent_a", core::intent_text(ia)},
          {"intent_b", core::intent_text(ib)}};
}

// Instants that the date-time conversion accepts (years -9999 to 9999).
bool datetime_in_range(int64_t ms) {
  // Rounds down for negative instants too, where plain division would round towards zero: -1 ms
  // gives second -1, -1000 gives -1 and -1001 gives -2.
  const int64_t secs = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
  return secs >= -377'705'116'800LL && secs <= 253'402'300'799LL;
}

}  // namespace

// Checks every item before the first write, and then inserts them all in one transaction, so one
// bad item keeps the whole list out of the table. An empty list still needs an existing task and
// answers with inserted 0.
Outcome declare_resources(const ServerContext& ctx, const DeclareResourcesParams& p) {
  ZELK_TRY(check_ulid("task_id", p.task_id));
  ZELK_TRY_ASSIGN(l, lease(ctx));
  std::string root;
  {
    ZELK_TRY_ASSIGN(st, prepare(l,
                                "SELECT t.worktree_path, p.path FROM task t JOIN squad s ON t.squad_id = s.id JOIN "
                                "project p ON s.project_id = p.id WHERE t.id = ?1"));
    ZELK_TRY(bind_all(st, p.task_id));
    ZELK_TRY_ASSIGN(row, step(st));
    // The inner joins need the squad and the project as well, so a task whose squad or project row
    // is gone is also reported as not found.
    if (!row) return std::unexpected(Error{fmt::format("task `{}` not found", p.task_id)});
    ZELK_TRY_ASSIGN(project_path, text_col(st, 1));
    root = std::move(project_path);
  }
  const ProjectRoot project(root);
  for (const auto& item : p.resources) {
    if (std::find(kIntents.begin(), kIntents.end(), item.intent) == kIntents.end())
      return std::unexpected(
          Error{fmt::format("intent `{}` not in allowed set: {}", item.intent, quoted_list(kIntents))});
    if (item.path.empty()) return std::unexpected(Error{"path must be non-empty"});
    // The link checks hand the path to C functions that stop at the first NUL, so they would look
    // at a shorter path than the one stored.
    if (item.path.find('\0') != std::string::npos) return std::unexpected(Error{"path must not contain a NUL byte"});
    if (has_parent_component(item.path))
      return std::unexpected(Error{fmt::format("path traversal (`..`) not allowed in: {}", item.path)});
    if (item.path.starts_with('/') && !project.holds_absolute(item.path))
      return std::unexpected(
          Error{fmt::format("absolute path must be under project root `{}`: got `{}`", root, item.path)});
    // A link inside the project may point anywhere: a relative path must not leave through one.
    if (!item.path.starts_with('/') && !item.glob && project.relative_escapes(item.path))
      return std::unexpected(Error{fmt::format(
          "path leaves project root `{}` through a symbolic link: {}", root, item.path)});
    if (item.glob) {
      // The compiled pattern serves only as a check and is dropped; the text is stored, and
      // predict_conflicts compiles it again.
      auto compiled = core::GlobPattern::compile(item.path);
      if (!compiled)
        return std::unexpected(
            Error{fmt::format("invalid glob pattern `{}`: {}", item.path, compiled.error().message())});
    }
  }
  // Read once, so all rows of one call carry the same declared_at.
  const int64_t now = core::now_ms();
  auto tx = Transaction::begin(l);
  if (!tx) return std::unexpected(Error{tx.error(), ErrorKind::Database, {}});
  for (const auto& item : p.resources) {
    ZELK_TRY_ASSIGN(st, prepare(l,
                                "INSERT INTO declared_resource (id, task_id, path, intent, glob, exclusive, declared_at)\n"
                                "             VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"));
    // The path is stored as the agent wrote it. Bringing it to a root-relative form is left to
    // predict_conflicts when it reads the rows.
    ZELK_TRY(bind_all(st, core::Ulid::generate().to_string(), p.task_id, item.path, item.intent,
                      static_cast<int64_t>(item.glob), static_cast<int64_t>(item.exclusive), now));
    ZELK_TRY(step(st));
  }
  // A failed insert returns before this point, so the commit is reached only when every row went
  // in.
  if (auto c = tx->commit(); !c) return std::unexpected(Error{c.error(), ErrorKind::Database, {}});
  return json{{"task_id", p.task_id}, {"inserted", p.resources.size()}};
}

// Reads the declarations of a squad, groups them by task, builds one index per task and then
// compares the tasks two by two. Each shared path becomes an edge between the two tasks that name
// it.
Outcome predict_conflicts(const ServerContext& ctx, const PredictConflictsParams& p) {
  ZELK_TRY(check_ulid("squad_id", p.squad_id));
  ZELK_TRY_ASSIGN(l, lease(ctx));
  // Declarations name files relative to the root or absolutely under it: compare one form.
  std::optional<ProjectRoot> project;
  {
    ZELK_TRY_ASSIGN(st, prepare(l, "SELECT p.path FROM squad s JOIN project p ON s.project_id = p.id WHERE s.id = ?1"));
    ZELK_TRY(bind_all(st, p.squad_id));
    ZELK_TRY_ASSIGN(row, step(st));
    // An unknown squad is not an error here: the project stays unset, and any paths are then
    // compared as stored.
    if (row) {
      ZELK_TRY_ASSIGN(root, text_col(st, 0));
      project.emplace(std::move(root));
    }
  }
  ZELK_TRY_ASSIGN(st, prepare(l,
                              "SELECT t.id, dr.id, dr.path, dr.intent, dr.glob, dr.exclusive, dr.declared_at FROM task t "
                              "JOIN declared_resource dr ON dr.task_id = t.id WHERE t.squad_id = ?1 ORDER BY t.position "
                              "ASC, dr.declared_at ASC"));
  ZELK_TRY(bind_all(st, p.squad_id));
  struct Group {
    core::Ulid task;
    std::vector<core::DeclaredResource> resources;
  };
  std::vector<Group> groups;
  while (true) {
    ZELK_TRY_ASSIGN(row, step(st));
    if (!row) break;
    ZELK_TRY_ASSIGN(task_text, text_col(st, 0));
    ZELK_TRY_ASSIGN(id_text, text_col(st, 1));
    ZELK_TRY_ASSIGN(path, text_col(st, 2));
    ZELK_TRY_ASSIGN(intent_text, text_col(st, 3));
    ZELK_TRY_ASSIGN(glob, int_col(st, 4));
    ZELK_TRY_ASSIGN(exclusive, int_col(st, 5));
    ZELK_TRY_ASSIGN(declared_at, int_col(st, 6));
    auto task = core::Ulid::parse(task_text);
    auto id = core::Ulid::parse(id_text);
    // A row whose ids do not parse is skipped and the rest still count. A column that fails to
    // decode above is treated more strictly and ends the call.
    if (!task || !id) continue;
    auto intent = core::intent_from_text(intent_text);
    if (!intent) {
      log::warn("zelk.mcp.tool.predict_conflicts", "skipping declared_resource row with unknown intent",
                log::Fields{{"bad_intent", intent_text}});
      continue;
    }
    if (!datetime_in_range(declared_at)) continue;  // plays no part in the result; skip what cannot be converted
    // With root /p, one task's /p/src/a.cpp and another's ./src/a.cpp both become src/a.cpp and
    // can meet in the index. Patterns go another way, because their wildcard parts name no real
    // entry.
    if (project) path = glob != 0 ? project->relative_pattern(path) : project->relative_form(path);
    core::DeclaredResource r{*id, *task, std::move(path), *intent, glob != 0, exclusive != 0,
                             core::datetime_from_ms(declared_at)};
    // Searches all groups and not just the last, because tasks with an equal position may have
    // their rows interleaved. Groups keep the order in which their tasks first appear.
    auto g = std::find_if(groups.begin(), groups.end(), [&](const Group& x) { return x.task == *task; });
    if (g == groups.end()) {
      groups.push_back({*task, {}});
      // push_back may move the vector's storage, so the old iterator is no longer valid and is
      // taken anew.
      g = groups.end() - 1;
    }
    g->resources.push_back(std::move(r));
  }

  std::vector<core::ResourceIndex> indexes;
  bool low_confidence = false;
  for (const auto& g : groups) {
    indexes.emplace_back(g.resources);
    // One glob in any task is enough to set this, even if it matches no path of another task.
    if (!indexes.back().globs().empty()) low_confidence = true;
  }
  // Matches the globs of one task against the exact paths of the other. globs_are_a tells which
  // side the globs come from, so that intent_a belongs to task_a whichever way the pass runs.
  auto glob_pass = [](const core::ResourceIndex& globs_of, const core::ResourceIndex& paths_of, bool globs_are_a,
                      const std::string& a, const std::string& b, json& edges) {
    for (const auto& g : globs_of.globs()) {
      auto pattern = core::GlobPattern::compile(g.pattern);
      if (!pattern) continue;
      for (const auto& [key, entry] : paths_of.exact()) {
        if (!core::utf8::is_valid(entry.path) || !pattern->matches(entry.path)) continue;
        if (globs_are_a) edges.push_back(edge(a, b, entry.path, g.intent, strongest(entry.intents)));
        else edges.push_back(edge(a, b, entry.path, strongest(entry.intents), g.intent));
      }
    }
  };
  json edges = json::array();
  for (size_t i = 0; i < groups.size(); ++i) {
    // Starting at i + 1 visits each pair once and never pairs a task with itself: three tasks give
    // the pairs 0-1, 0-2 and 1-2. task_a is the one whose group came first.
    for (size_t j = i + 1; j < groups.size(); ++j) {
      const std::string a = groups[i].task.to_string();
      const std::string b = groups[j].task.to_string();
      for (const auto& [key, entry] : indexes[i].exact()) {
        // The intents are reported and not weighed here, so two tasks that both only read a file
        // also get an edge.
        if (const auto* other = indexes[j].find(entry.path))
          edges.push_back(edge(a, b, entry.path, strongest(entry.intents), strongest(other->intents)));
      }
      // Two passes are needed, since each one reads the globs of one side only. Two globs are
      // never compared with each other, and a path may appear in several edges of the same pair.
      glob_pass(indexes[i], indexes[j], true, a, b, edges);
      glob_pass(indexes[j], indexes[i], false, a, b, edges);
    }
  }
  return json{{"edges", std::move(edges)}, {"low_confidence", low_confidence}};
}

}  // namespace zelk::mcp::tools
