#pragma once

namespace zelk::desktop {

class CommandTable;

// check_branch_protection, git_open_pr.
void register_git_commands(CommandTable& table);

}  // namespace zelk::desktop
