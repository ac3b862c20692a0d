#include "task_worktree.hpp"

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "git_repo.hpp"
#include "home_dir.hpp"
#include "run_git.hpp"

namespace zelk::desktop::git_ops {

namespace fs = std::filesystem;

namespace {

// The commit at the tip of the local `source_branch`.
std::expected<CommitPtr, CommandError> source_tip(git_repository* repo, const std::string& source_branch) {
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
  return CommitPtr(raw_commit);
}

// The task's branch, the worktree's parent directory and the worktree itself,
// registered with its branch as HEAD but nothing checked out yet; false when the
// repository already records the worktree (then nothing is made). Registration
// stays sequential: libgit2 checks every other worktree's HEAD while it adds one.
std::expected<bool, CommandError> register_worktree(git_repository* repo, git_commit* tip,
                                                    const TaskWorktreeNames& names) {
  if (worktree_recorded_path(repo, names.name)) return false;
  git_reference* raw_branch = nullptr;
  if (git_branch_create(&raw_branch, repo, names.branch.c_str(), tip, 0) != 0) return std::unexpected(libgit2_error());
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
  opts.checkout_options.checkout_strategy = GIT_CHECKOUT_NONE;
  git_worktree* raw_wt = nullptr;
  if (git_worktree_add(&raw_wt, repo, names.name.c_str(), names.directory.c_str(), &opts) != 0) {
    return std::unexpected(libgit2_error());
  }
  WorktreePtr wt(raw_wt);
  return true;
}

// Writes the worktree's files and index from its HEAD. The git program does it:
// libgit2 serialises concurrent checkouts on an internal lock, so threads gain
// nothing there, while separate git processes check out side by side.
std::expected<void, CommandError> check_out(const TaskWorktreeNames& names) {
  return run_git(names.directory, {"reset", "--hard", "--quiet", "HEAD"});
}

// Checkouts are mostly file writes; past a handful of processes the disk is the limit.
size_t checkout_workers(size_t jobs) {
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::min({jobs, cores, size_t{8}});
}

}  // namespace

std::expected<std::vector<TaskWorktree>, CommandError> create_task_worktrees(const fs::path& project_path,
                                                                            const std::vector<TaskWorktreeNames>& names,
                                                                            const std::string& source_branch) {
  std::vector<TaskWorktree> out;
  out.reserve(names.size());
  std::vector<size_t> to_add;
  std::optional<std::pair<size_t, CommandError>> first_failure;
  {
    auto opened = open_repository_exact(project_path);
    if (!opened) return std::unexpected(CommandError::git(opened.error()));
    git_repository* repo = opened->get();
    auto tip = source_tip(repo, source_branch);
    if (!tip) return std::unexpected(tip.error());
    for (size_t i = 0; i < names.size(); ++i) {
      if (auto recorded = worktree_recorded_path(repo, names[i].name)) {
        out.push_back({*recorded, names[i].branch});
        continue;
      }
      auto fresh = register_worktree(repo, tip->get(), names[i]);
      if (!fresh) {
        first_failure.emplace(i, fresh.error());
        break;
      }
      out.push_back({names[i].directory, names[i].branch});
      if (*fresh) to_add.push_back(i);
    }
  }

  std::vector<std::optional<CommandError>> failed(names.size());
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t k = next++; k < to_add.size(); k = next++) {
      const size_t i = to_add[k];
      // Nothing may leave a worker thread: a fault is that task's error.
      try {
        if (auto ok = check_out(names[i]); !ok) failed[i] = ok.error();
      } catch (const std::exception& e) {
        failed[i] = CommandError::internal(e.what());
      } catch (...) {
        failed[i] = CommandError::internal("worktree checkout failed");
      }
    }
  };
  {
    std::vector<std::jthread> workers;
    const size_t n = checkout_workers(to_add.size());
    for (size_t w = 1; w < n; ++w) workers.emplace_back(work);
    work();
  }

  for (size_t i = 0; i < names.size(); ++i) {
    if (first_failure && first_failure->first == i) return std::unexpected(first_failure->second);
    if (failed[i]) return std::unexpected(*failed[i]);
  }
  return out;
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
