#include "task_worktree.hpp"

#include <fmt/format.h>

#include "git_repo.hpp"
#include "home_dir.hpp"

namespace zelk::desktop::git_ops {

namespace fs = std::filesystem;

std::expected<TaskWorktree, CommandError> create_task_worktree(const fs::path& project_path,
                                                               const TaskWorktreeNames& names,
                                                               const std::string& source_branch) {
  auto opened = open_repository_exact(project_path);
  if (!opened) return std::unexpected(CommandError::git(opened.error()));
  git_repository* repo = opened->get();

  {
    git_reference* raw = nullptr;
    if (git_branch_lookup(&raw, repo, source_branch.c_str(), GIT_BRANCH_LOCAL) != 0) {
      return std::unexpected(CommandError::validation(
          "source_branch", fmt::format("branch `{}` not found in project", source_branch)));
    }
    ReferencePtr keep(raw);
  }

  git_oid tip;
  const std::string ref_name = "refs/heads/" + source_branch;
  if (git_reference_name_to_id(&tip, repo, ref_name.c_str()) != 0) return std::unexpected(libgit2_error());
  git_commit* raw_commit = nullptr;
  if (git_commit_lookup(&raw_commit, repo, &tip) != 0) return std::unexpected(libgit2_error());
  CommitPtr commit(raw_commit);

  if (auto recorded = worktree_recorded_path(repo, names.name)) {
    return TaskWorktree{*recorded, names.branch};
  }

  git_reference* raw_branch = nullptr;
  if (git_branch_create(&raw_branch, repo, names.branch.c_str(), commit.get(), 0) != 0) {
    return std::unexpected(libgit2_error());
  }
  ReferencePtr branch(raw_branch);

  std::error_code ec;
  fs::create_directories(names.directory.parent_path(), ec);
  if (ec) {
    return std::unexpected(CommandError::io(fmt::format("{}: {}", names.directory.parent_path().string(), ec.message())));
  }

  git_worktree_add_options opts;
  git_worktree_add_options_init(&opts, GIT_WORKTREE_ADD_OPTIONS_VERSION);
  opts.lock = 0;
  opts.ref = branch.get();
  opts.checkout_options.checkout_strategy = GIT_CHECKOUT_FORCE;
  git_worktree* raw_wt = nullptr;
  if (git_worktree_add(&raw_wt, repo, names.name.c_str(), names.directory.c_str(), &opts) != 0) {
    return std::unexpected(libgit2_error());
  }
  WorktreePtr wt(raw_wt);
  return TaskWorktree{names.directory, names.branch};
}

bool is_removable_worktree_dir(const fs::path& path, const fs::path& home) {
  std::error_code ec;
  auto st = fs::symlink_status(path, ec);
  if (ec || st.type() != fs::file_type::directory) return false;
  const fs::path root = fs::canonical(worktrees_root(home), ec);
  if (ec) return false;
  const fs::path real = fs::canonical(path, ec);
  if (ec) return false;
  auto r = root.begin();
  auto p = real.begin();
  for (; r != root.end(); ++r, ++p) {
    if (p == real.end() || *p != *r) return false;
  }
  return p != real.end();  // strictly below the root
}

std::expected<void, CommandError> remove_task_worktree(const fs::path& project_path, const std::string& name,
                                                       const fs::path& home) {
  auto opened = open_repository_exact(project_path);
  if (!opened) return std::unexpected(CommandError::git(opened.error()));
  git_worktree* raw = nullptr;
  if (git_worktree_lookup(&raw, opened->get(), name.c_str()) != 0) return {};
  WorktreePtr wt(raw);
  const char* recorded = git_worktree_path(wt.get());

  if (recorded) {
    const fs::path dir(recorded);
    std::error_code ec;
    // The directory removed is the canonical one that was checked: the recorded
    // spelling could reach somewhere else once a link along it changes. Anything
    // outside the worktrees root, or itself a symlink, is left on disk; only the
    // repository's record goes.
    const auto st = fs::symlink_status(dir, ec);
    const fs::path real = ec ? fs::path() : fs::canonical(dir, ec);
    if (!ec && st.type() == fs::file_type::directory && is_removable_worktree_dir(real, home)) {
      fs::remove_all(real, ec);
      if (ec) return std::unexpected(CommandError::io(fmt::format("{}: {}", real.string(), ec.message())));
    }
  }

  git_worktree_prune_options prune;
  git_worktree_prune_options_init(&prune, GIT_WORKTREE_PRUNE_OPTIONS_VERSION);
  // The working tree is handled above: libgit2 would delete it wherever it lies.
  prune.flags = GIT_WORKTREE_PRUNE_VALID;
  if (git_worktree_prune(wt.get(), &prune) != 0) return std::unexpected(libgit2_error());
  return {};
}

}  // namespace zelk::desktop::git_ops
