/*
 * Reads a file's committed bytes with libgit2 by walking from the repository to HEAD, its commit,
 * the commit's tree, the entry at the path and finally the blob. Each handle goes into an owning
 * pointer as soon as its call succeeds, so early returns release what was acquired, in reverse
 * order. An unresolved HEAD or path gives empty text, while other failed steps return an error.
 */
#include "conflict/head_blob.hpp"

#include <memory>
#include <mutex>

#include <fmt/format.h>
#include <git2.h>

namespace zelk::desktop::conflict {
namespace {

template <class T, void (*Free)(T*)>
struct GitFree {
  void operator()(T* p) const { Free(p); }
};
template <class T, void (*Free)(T*)>
using GitPtr = std::unique_ptr<T, GitFree<T, Free>>;

// Must run straight after the failed call, because a later libgit2 call on the same thread can
// replace the last error.
CommandError last_git_error() {
  const ::git_error* e = git_error_last();
  return CommandError::git(e != nullptr && e->message != nullptr ? e->message : "unknown libgit2 error");
}

void init_libgit2() {
  static std::once_flag once;
  std::call_once(once, [] { git_libgit2_init(); });
}

}  // namespace

std::expected<std::string, CommandError> read_head_text(const std::string& worktree, std::string_view rel) {
  init_libgit2();
  git_repository* raw_repo = nullptr;
  // NO_SEARCH stops libgit2 from walking up to a parent directory's repository.
  if (git_repository_open_ext(&raw_repo, worktree.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) != 0) {
    return std::unexpected(last_git_error());
  }
  GitPtr<git_repository, git_repository_free> repo(raw_repo);

  git_reference* raw_head = nullptr;
  if (git_repository_head(&raw_head, repo.get()) != 0) return std::string();  // unborn or broken HEAD
  GitPtr<git_reference, git_reference_free> head(raw_head);

  git_object* raw_commit = nullptr;
  if (git_reference_peel(&raw_commit, head.get(), GIT_OBJECT_COMMIT) != 0) return std::unexpected(last_git_error());
  GitPtr<git_object, git_object_free> commit(raw_commit);
  git_tree* raw_tree = nullptr;
  if (git_commit_tree(&raw_tree, reinterpret_cast<git_commit*>(commit.get())) != 0) {
    return std::unexpected(last_git_error());
  }
  GitPtr<git_tree, git_tree_free> tree(raw_tree);

  // A string_view need not end in a null byte, which the C call requires.
  const std::string path(rel);
  git_tree_entry* raw_entry = nullptr;
  if (git_tree_entry_bypath(&raw_entry, tree.get(), path.c_str()) != 0) return std::string();  // new file
  GitPtr<git_tree_entry, git_tree_entry_free> entry(raw_entry);

  // Checked on the entry: a submodule's commit is not in this repository, so
  // loading it first would report a missing object instead.
  if (git_tree_entry_type(entry.get()) != GIT_OBJECT_BLOB) {
    return std::unexpected(
        CommandError::validation("file_path", fmt::format("object at `{}` is not a blob (likely a submodule)", rel)));
  }
  git_object* raw_obj = nullptr;
  if (git_tree_entry_to_object(&raw_obj, repo.get(), entry.get()) != 0) return std::unexpected(last_git_error());
  GitPtr<git_object, git_object_free> obj(raw_obj);
  const auto* blob = reinterpret_cast<const git_blob*>(obj.get());
  const auto* data = static_cast<const char*>(git_blob_rawcontent(blob));
  // The explicit size keeps embedded null bytes, and the copy is needed because `obj` frees the
  // blob's buffer on return.
  return std::string(data, static_cast<size_t>(git_blob_rawsize(blob)));
}

}  // namespace zelk::desktop::conflict
