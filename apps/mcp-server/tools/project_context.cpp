// The project an agent works in and its most recent squads.
#include "tools/bodies.hpp"
#include "tools/support.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace zelk::mcp::tools {

// Checks the id before it takes a connection, then runs two queries on the one lease: the project
// row, which must exist, and its squads, which may be none. A project without squads answers with
// an empty recent_squads array, while an unknown project is an error.
Outcome get_project_context(const ServerContext& ctx, const GetProjectContextParams& p) {
  using json = nlohmann::json;
  constexpr uint32_t kDefaultSquadLimit = 20;
  constexpr uint32_t kMaxSquadLimit = 50;
  ZELK_TRY(check_ulid("project_id", p.project_id));
  // No limit means 20, and a larger one is cut to 50 without an error: 200 becomes 50. Zero is
  // kept, and LIMIT 0 then returns no squads.
  const uint32_t limit = p.squad_limit ? std::min(*p.squad_limit, kMaxSquadLimit) : kDefaultSquadLimit;
  ZELK_TRY_ASSIGN(l, lease(ctx));
  json project = json::object();
  {
    // The inner block ends this statement's life before the squad query is prepared, and lets st,
    // row, id and name be declared again below.
    ZELK_TRY_ASSIGN(st, prepare(l,
                                "SELECT id, name, path, git_provider, git_owner, git_repo, branch_protection_enabled, "
                                "quick_mode_enabled, created_at, updated_at FROM project WHERE id = ?1"));
    ZELK_TRY(bind_all(st, p.project_id));
    ZELK_TRY_ASSIGN(row, step(st));
    if (!row) return std::unexpected(Error{fmt::format("project `{}` not found", p.project_id)});
    ZELK_TRY_ASSIGN(id, text_col(st, 0));
    ZELK_TRY_ASSIGN(name, text_col(st, 1));
    ZELK_TRY_ASSIGN(path, text_col(st, 2));
    ZELK_TRY_ASSIGN(provider, opt_text_col(st, 3));
    ZELK_TRY_ASSIGN(owner, opt_text_col(st, 4));
    ZELK_TRY_ASSIGN(repo, opt_text_col(st, 5));
    ZELK_TRY_ASSIGN(protection, int_col(st, 6));
    ZELK_TRY_ASSIGN(quick, int_col(st, 7));
    ZELK_TRY_ASSIGN(created, int_col(st, 8));
    ZELK_TRY_ASSIGN(updated, int_col(st, 9));
    // A missing git value stays in the answer as an explicit null, so the set of keys is the same
    // for every project.
    auto opt = [](const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); };
    project = {{"id", id},
               {"name", name},
               {"path", path},
               {"git_provider", opt(provider)},
               {"git_owner", opt(owner)},
               {"git_repo", opt(repo)},
               {"branch_protection_enabled", protection != 0},
               {"quick_mode_enabled", quick != 0},
               {"created_at", created},
               {"updated_at", updated}};
  }
  json squads = json::array();
  ZELK_TRY_ASSIGN(st, prepare(l,
                              "SELECT id, name, status, source_branch, created_at FROM squad WHERE project_id = ?1 "
                              "ORDER BY created_at DESC LIMIT ?2"));
  ZELK_TRY(bind_all(st, p.project_id, static_cast<int64_t>(limit)));
  // A squad that fails to decode ends the whole call with its error, so a shortened list is never
  // returned as if complete.
  while (true) {
    ZELK_TRY_ASSIGN(row, step(st));
    if (!row) break;
    ZELK_TRY_ASSIGN(id, text_col(st, 0));
    ZELK_TRY_ASSIGN(name, text_col(st, 1));
    ZELK_TRY_ASSIGN(status, text_col(st, 2));
    ZELK_TRY_ASSIGN(branch, text_col(st, 3));
    ZELK_TRY_ASSIGN(created, int_col(st, 4));
    squads.push_back({{"id", id}, {"name", name}, {"status", status}, {"source_branch", branch}, {"created_at", created}});
  }
  return json{{"project", std::move(project)}, {"recent_squads", std::move(squads)}};
}

}  // namespace zelk::mcp::tools
