/*
 * Maps a file path to a place below a task's worktree, then writes it there while refusing
 * symbolic links on the way. locate_in_worktree reduces the path to a root and a list of plain
 * names, and write_worktree_file walks that list one open directory at a time. A path that does
 * not exist yet is judged by its text alone, so a link inside it is caught during the walk, not
 * before.
 */
#include "quick_mode/worktree_file.hpp"

#include "zelk/core/unique_fd.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <variant>

namespace zelk::desktop::quick_mode {

namespace fs = std::filesystem;

namespace {

// Dropping empty and "." parts makes different spellings compare equal: "/wt/./a/" gives {"/",
// "wt", "a"}, the same as "/wt/a".
std::vector<std::string> parts(const fs::path& p) {
  std::vector<std::string> out;
  for (const auto& c : p) {
    const auto s = c.string();
    if (s.empty() || s == ".") continue;
    out.push_back(s);
  }
  return out;
}

// `file` equals `root` or lies below it, component by component; returns the rest.
std::expected<std::vector<std::string>, std::monostate> below(const fs::path& file, const fs::path& root) {
  const auto f = parts(file);
  const auto r = parts(root);
  // This guard keeps f[i] in range below and the iterator offset within f.
  if (f.size() < r.size()) return std::unexpected(std::monostate{});
  for (std::size_t i = 0; i < r.size(); ++i)
    if (f[i] != r[i]) return std::unexpected(std::monostate{});
  std::vector<std::string> rest(f.begin() + static_cast<std::ptrdiff_t>(r.size()), f.end());
  for (const auto& c : rest)
    if (c == "..") return std::unexpected(std::monostate{});
  return rest;
}

using Fd = core::UniqueFd;

// Takes err as an argument so that callers capture errno before the string building here can
// change it. On Linux, EISDIR for "/wt" reads "Is a directory (os error 21) writing /wt".
WriteError io_error(std::string_view what, const fs::path& p, int err) {
  return {WriteFailure::Io, std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ") " +
                                std::string(what) + " " + p.string()};
}

WriteError outside() { return {WriteFailure::Outside, {}}; }

// True when `name` in `dir` is a symbolic link.
bool is_link_at(int dir, const std::string& name) {
  struct stat st {};
  return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

std::expected<WorktreeFile, std::monostate> locate_in_worktree(const fs::path& file_path, const fs::path& worktree_path) {
  std::error_code ec_file;
  std::error_code ec_root;
  const auto file = fs::canonical(file_path, ec_file);
  const auto root = fs::canonical(worktree_path, ec_root);
  if (!ec_file && !ec_root) {
    auto rest = below(file, root);
    if (!rest) return std::unexpected(rest.error());
    return WorktreeFile{root, std::move(*rest)};
  }
  // Both sides fall back to the stored text together. A canonical root set against an uncanonical
  // file would fail to match whenever the worktree is reached through a link.
  auto rest = below(file_path, worktree_path);
  if (!rest) return std::unexpected(rest.error());
  return WorktreeFile{worktree_path, std::move(*rest)};
}

std::expected<void, WriteError> write_worktree_file(const WorktreeFile& file, std::string_view content) {
  // No components means the path is the root itself. Returning here also keeps back() below from
  // being called on an empty vector.
  if (file.components.empty()) return std::unexpected(io_error("writing", file.root, EISDIR));

  // The worktree directory itself is trusted as stored; create it if it has gone.
  std::error_code ec;
  fs::create_directories(file.root, ec);
  if (ec) return std::unexpected(io_error("creating", file.root, ec.value()));
  Fd dir(::open(file.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return std::unexpected(io_error("opening", file.root, errno));

  fs::path where = file.root;
  // Handles all but the last name: for {"x", "y", "z.txt"} it creates and enters x and y. Each
  // name is resolved against the directory already open, so swapping a parent's path mid-walk does
  // not redirect later steps.
  for (std::size_t i = 0; i + 1 < file.components.size(); ++i) {
    const auto& name = file.components[i];
    where /= name;
    // EEXIST is accepted whatever the existing entry is; the checks below then reject a link or a
    // plain file.
    if (::mkdirat(dir.get(), name.c_str(), 0777) != 0 && errno != EEXIST)
      return std::unexpected(io_error("creating", where, errno));
    // Lets a link be reported as Outside: with O_DIRECTORY and O_NOFOLLOW together, Linux can
    // answer ENOTDIR instead of ELOOP. The openat flags still refuse a link that appears after
    // this check.
    if (is_link_at(dir.get(), name)) return std::unexpected(outside());
    const int next = ::openat(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return std::unexpected(errno == ELOOP ? outside() : io_error("opening", where, errno));
    dir.reset(next);
  }

  const auto& name = file.components.back();
  where /= name;
  if (is_link_at(dir.get(), name)) return std::unexpected(outside());
  Fd out(::openat(dir.get(), name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (out.get() < 0) return std::unexpected(errno == ELOOP ? outside() : io_error("writing", where, errno));
  std::size_t done = 0;
  // write may accept fewer bytes than asked, so done tracks the progress, and an interrupted call
  // is retried from the same offset. Empty content skips the loop and leaves an empty file.
  while (done < content.size()) {
    const auto n = ::write(out.get(), content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_error("writing", where, errno));
    }
    done += static_cast<std::size_t>(n);
  }
  // Closed by hand because close can report a delayed write error; release() first gives up
  // ownership so the descriptor is not closed twice.
  if (::close(out.release()) != 0) return std::unexpected(io_error("writing", where, errno));
  return {};
}

}  // namespace zelk::desktop::quick_mode
