#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include "ipc/args.hpp"
#include "ipc/command_error.hpp"
#include "zelk/core/provider.hpp"
#include "zelk/core/ulid.hpp"

namespace zelk::desktop {
struct AppState;
}

namespace zelk::desktop::squads {

inline constexpr std::size_t kMaxPromptBytes = 102'400;
inline constexpr std::string_view kSquadSourceBranch = "main";

struct TaskInput {
  std::string name;
  std::string prompt;
  core::Provider provider = core::Provider::ClaudeCode;

  static std::expected<TaskInput, std::string> decode_arg(const ArgValue& v);
};

struct CreateSquadParams {
  core::Ulid project_id;
  std::string name;
  std::vector<TaskInput> tasks;

  static std::expected<CreateSquadParams, std::string> decode_arg(const ArgValue& v);
};

// Validates, gives every task its own branch and linked worktree cut from the
// tip of `main`, then inserts the squad and its tasks in one transaction.
// Returns the new squad's id text.
std::expected<std::string, CommandError> create_squad(AppState& state, const CreateSquadParams& params);

}  // namespace zelk::desktop::squads
