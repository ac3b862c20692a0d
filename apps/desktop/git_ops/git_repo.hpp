#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <git2.h>

#include "ipc/command_error.hpp"

namespace zelk::desktop::git_ops {

// libgit2 is initialised once per process and never shut down.
void ensure_libgit2();

// libgit2's last error message alone (no class, no code).
std::string git_last_error_message();
CommandError libgit2_error();

template <class T, void (*Free)(T*)>
struct GitFree {
  void operator()(T* p) const { Free(p); }
};
using RepoPtr = std::unique_ptr<git_repository, GitFree<git_repository, git_repository_free>>;
using ReferencePtr = std::unique_ptr<git_reference, GitFree<git_reference, git_reference_free>>;
using CommitPtr = std::unique_ptr<git_commit, GitFree<git_commit, git_commit_free>>;
using WorktreePtr = std::unique_ptr<git_worktree, GitFree<git_worktree, git_worktree_free>>;
using RemotePtr = std::unique_ptr<git_remote, GitFree<git_remote, git_remote_free>>;
using StatusListPtr = std::unique_ptr<git_status_list, GitFree<git_status_list, git_status_list_free>>;

// Opens exactly `path` (a work tree's top directory or a repository directory),
// never a repository further up. The error is libgit2's message.
std::expected<RepoPtr, std::string> open_repository_exact(const std::filesystem::path& path);

// The URL of the remote "origin", when there is one and it is valid UTF-8.
std::optional<std::string> origin_url(git_repository* repo);

// Number of status entries comparing HEAD with the index and the index with the
// working directory; untracked files count only when asked for, ignored never.
std::expected<size_t, CommandError> count_changes(git_repository* repo, bool include_untracked);

// Deletes the local branch `name` when it exists; a failed lookup is not an error.
std::expected<void, CommandError> delete_local_branch_if_present(const std::filesystem::path& repo_path,
                                                                 const std::string& name);

// The directory libgit2 records for the linked worktree `name`, if the
// repository knows such a worktree.
std::optional<std::filesystem::path> worktree_recorded_path(git_repository* repo, const std::string& name);

}  // namespace zelk::desktop::git_ops
