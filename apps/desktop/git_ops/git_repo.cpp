#include "git_repo.hpp"
#include "zelk/core/utf8.hpp"

#include <mutex>


namespace zelk::desktop::git_ops {

void ensure_libgit2() {
  static std::once_flag once;
  std::call_once(once, [] { git_libgit2_init(); });
}

std::string git_last_error_message() {
  const git_error* e = git_error_last();
  if (e && e->message) return e->message;
  return "unknown libgit2 error";
}

CommandError libgit2_error() { return CommandError::git(git_last_error_message()); }

std::expected<RepoPtr, std::string> open_repository_exact(const std::filesystem::path& path) {
  ensure_libgit2();
  git_repository* raw = nullptr;
  if (git_repository_open_ext(&raw, path.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) != 0) {
    std::string msg = git_last_error_message();
    if (msg.find("unsupported extension") != std::string::npos) {
      msg += " (repositories with extensions.worktreeConfig are not supported)";
    }
    return std::unexpected(std::move(msg));
  }
  return RepoPtr(raw);
}

std::optional<std::string> origin_url(git_repository* repo) {
  git_remote* raw = nullptr;
  if (git_remote_lookup(&raw, repo, "origin") != 0) return std::nullopt;
  RemotePtr remote(raw);
  const char* url = git_remote_url(remote.get());
  if (!url) return std::nullopt;
  std::string text(url);
  // Only well-formed UTF-8 is read: anything else would be stored and sent as
  // text it is not.
  if (!core::utf8::is_valid(text)) return std::nullopt;
  return text;
}

std::expected<size_t, CommandError> count_changes(git_repository* repo, bool include_untracked) {
  git_status_options opts;
  git_status_options_init(&opts, GIT_STATUS_OPTIONS_VERSION);
  opts.show = GIT_STATUS_SHOW_INDEX_AND_WORKDIR;
  opts.flags = include_untracked ? GIT_STATUS_OPT_INCLUDE_UNTRACKED : 0;
  git_status_list* raw = nullptr;
  if (git_status_list_new(&raw, repo, &opts) != 0) return std::unexpected(libgit2_error());
  StatusListPtr list(raw);
  return git_status_list_entrycount(list.get());
}

std::expected<void, CommandError> delete_local_branch_if_present(const std::filesystem::path& repo_path,
                                                                 const std::string& name) {
  auto repo = open_repository_exact(repo_path);
  if (!repo) return std::unexpected(CommandError::git(repo.error()));
  git_reference* raw = nullptr;
  if (git_branch_lookup(&raw, repo->get(), name.c_str(), GIT_BRANCH_LOCAL) != 0) return {};
  ReferencePtr branch(raw);
  if (git_branch_delete(branch.get()) != 0) return std::unexpected(libgit2_error());
  return {};
}

std::optional<std::filesystem::path> worktree_recorded_path(git_repository* repo, const std::string& name) {
  git_worktree* raw = nullptr;
  if (git_worktree_lookup(&raw, repo, name.c_str()) != 0) return std::nullopt;
  WorktreePtr wt(raw);
  const char* p = git_worktree_path(wt.get());
  if (!p) return std::nullopt;
  return std::filesystem::path(p);
}

}  // namespace zelk::desktop::git_ops
