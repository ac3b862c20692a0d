#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/command_error.hpp"
#include "records.hpp"

namespace zelk::desktop {
struct AppState;
}

namespace zelk::desktop::squads {

// Validation "squad_id" / "squad_id is not a valid ULID".
std::expected<core::Ulid, CommandError> parse_squad_id(std::string_view text);

// Marks the squad and all its tasks running; keeps the first start time.
std::expected<void, CommandError> launch_squad(AppState& state, std::string_view squad_id_arg, bool override_conflicts);

// The squad with its tasks by position.
std::expected<Squad, CommandError> get_squad(AppState& state, std::string_view squad_id_arg);

// Squads newest first, without tasks; only those of `project_id` (bound as given) when set.
std::expected<std::vector<Squad>, CommandError> list_squads(AppState& state,
                                                            const std::optional<std::string>& project_id);

}  // namespace zelk::desktop::squads
