#pragma once

#include <cstdint>
#include <expected>

#include "conflict/graph.hpp"
#include "ipc/command_error.hpp"
#include "zelk/core/ulid.hpp"

namespace zelk::desktop::db {
class DbPool;
}

namespace zelk::desktop::conflict {

// Observed, logged and never enforced.
inline constexpr int64_t SCORE_BUDGET_MS = 1'500;

inline constexpr std::string_view kScorerTarget = "zelk_desktop::conflict::scorer";

// The conflict graph of a squad from its tasks' declared resources, or the paths
// their prompts name, graded by intent and by the files' top-level symbols.
// A squad that does not exist gives an empty graph.
std::expected<ConflictGraph, CommandError> score_conflicts(db::DbPool& pool, const core::Ulid& squad_id);

}  // namespace zelk::desktop::conflict
