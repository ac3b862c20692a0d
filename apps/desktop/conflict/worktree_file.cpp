/*
 * Reads one file below a worktree directory through descriptors, so that path resolution starts
 * from an already opened root. The main path asks the kernel to confine the lookup with openat2
 * and, when that call is refused or unknown, falls back to opening the path piece by piece. Both
 * routes end in the same two readers, one for opened files and one for symlink text. A missing
 * root or file gives an empty result rather than an error.
 */
#include "conflict/worktree_file.hpp"

#include "zelk/core/unique_fd.hpp"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fmt/format.h>

namespace zelk::desktop::conflict {
namespace {

using Fd = core::UniqueFd;

CommandError io_error(int err) { return CommandError::io(fmt::format("{} (os error {})", std::strerror(err), err)); }

CommandError outside() { return CommandError::validation("file_path", std::string(kOutsideWorktree)); }

int sys_openat2(int dirfd, const char* path, uint64_t flags, uint64_t resolve) {
  // Value initialization zeroes the fields not set here, which matters because openat2 rejects a
  // non-zero mode when no file is being created.
  open_how how{};
  how.flags = flags;
  how.resolve = resolve;
  return static_cast<int>(::syscall(SYS_openat2, dirfd, path, &how, sizeof(how)));
}

// With RESOLVE_BENEATH an absolute path, or a link or \"..\" that climbs above the root, fails
// with EXDEV. Links that stay inside are still followed.
constexpr uint64_t kBeneath = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;

std::expected<WorkingFile, CommandError> read_link(int fd) {
  std::vector<char> buf(4096);
  while (true) {
    // The empty path makes readlinkat read the link that fd itself refers to, so fd must come from
    // an open with O_PATH and O_NOFOLLOW.
    const ssize_t n = ::readlinkat(fd, "", buf.data(), buf.size());
    if (n < 0) return std::unexpected(io_error(errno));
    // readlinkat cuts long text without an error, so a completely filled buffer may be incomplete
    // and the read is repeated with twice the room.
    if (static_cast<size_t>(n) < buf.size()) {
      WorkingFile f;
      f.bytes.assign(buf.data(), static_cast<size_t>(n));
      f.byte_size = f.bytes.size();
      return f;
    }
    buf.resize(buf.size() * 2);
  }
}

std::expected<WorkingFile, CommandError> read_open_file(int fd, size_t limit, size_t sample) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(io_error(errno));
  WorkingFile f;
  const bool regular = S_ISREG(st.st_mode);
  // Known to be too long: only the sample is read.
  size_t cap = limit + 1;
  // The default cap is one byte over the limit, enough to show that the limit is passed. With
  // limit 100 and sample 10, a regular file of 500 bytes has cap 10, while a pipe, whose size is
  // unknown, is read up to 101 bytes.
  if (regular && static_cast<uint64_t>(st.st_size) > limit) cap = sample;
  // The extra byte leaves room for the read that returns 0 at the end of the file, so an unchanged
  // file needs no resize.
  f.bytes.resize(std::min<size_t>(cap, regular ? static_cast<size_t>(st.st_size) + 1 : 65536));
  size_t have = 0;
  while (have < cap) {
    if (have == f.bytes.size()) f.bytes.resize(std::min(cap, f.bytes.size() * 2 + 4096));
    const ssize_t n = ::read(fd, f.bytes.data() + have, f.bytes.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_error(errno));
    }
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  f.bytes.resize(have);
  f.byte_size = have;
  // After a sampled read the length comes from fstat: the 500-byte file above yields 10 bytes, a
  // byte_size of 500 and partial set. Otherwise the count of bytes read stands, even if the file
  // changed size meanwhile.
  if (regular && static_cast<uint64_t>(st.st_size) > f.byte_size && cap != limit + 1) {
    f.byte_size = static_cast<uint64_t>(st.st_size);
  }
  f.partial = f.byte_size > limit;
  return f;
}

// A C string ends at its first NUL, so a name containing one would open a different, shorter path.
bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// A missing root is not an error: the result then holds a descriptor that is not open, and callers
// must check the flag before using it.
std::expected<Fd, CommandError> open_root(const std::string& worktree, bool& missing) {
  Fd root(::open(worktree.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!root.ok()) {
    if (errno == ENOENT) {
      missing = true;
      return root;
    }
    return std::unexpected(io_error(errno));
  }
  return root;
}

}  // namespace

std::expected<WorkingFile, CommandError> read_working_file(const std::string& worktree, std::string_view rel,
                                                           size_t full_read_limit, size_t sample_bytes) {
  if (has_nul(worktree) || has_nul(rel)) return std::unexpected(CommandError::io("file name contained an unexpected NUL byte"));
  bool missing = false;
  auto root = open_root(worktree, missing);
  if (!root) return std::unexpected(root.error());
  if (missing) return WorkingFile{};

  const std::string path(rel);
  // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO. O_NOFOLLOW turns
  // a final symlink into ELOOP, handled below.
  Fd fd(sys_openat2(root->get(), path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kBeneath));
  if (!fd.ok()) {
    const int err = errno;
    switch (err) {
      case ENOENT: return WorkingFile{};
      case EXDEV: return std::unexpected(outside());
      case ENOSYS:
      case EPERM: return read_working_file_by_walk(worktree, rel, full_read_limit, sample_bytes);
      case ELOOP: {
        // The last component is a symlink: its target text is the content.
        Fd link(sys_openat2(root->get(), path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC, kBeneath));
        if (!link.ok()) return std::unexpected(errno == EXDEV ? outside() : io_error(errno));
        struct stat st {};
        if (::fstat(link.get(), &st) != 0) return std::unexpected(io_error(errno));
        // The name may have been replaced between the two opens, so the type is checked on the
        // descriptor before it is read as a link.
        if (!S_ISLNK(st.st_mode)) return std::unexpected(io_error(ELOOP));
        return read_link(link.get());
      }
      default: return std::unexpected(io_error(err));
    }
  }
  return read_open_file(fd.get(), full_read_limit, sample_bytes);
}

std::expected<WorkingFile, CommandError> read_working_file_by_walk(const std::string& worktree, std::string_view rel,
                                                                   size_t full_read_limit, size_t sample_bytes) {
  if (has_nul(worktree) || has_nul(rel)) return std::unexpected(CommandError::io("file name contained an unexpected NUL byte"));
  bool missing = false;
  auto root = open_root(worktree, missing);
  if (!root) return std::unexpected(root.error());
  if (missing) return WorkingFile{};

  std::vector<std::string> pieces;
  size_t pos = 0;
  while (pos <= rel.size()) {
    const size_t next = std::min(rel.find('/', pos), rel.size());
    const std::string_view piece = rel.substr(pos, next - pos);
    // Empty and \".\" pieces are dropped, so \"a//./b\" becomes \"a\" and \"b\".
    if (!piece.empty() && piece != ".") pieces.emplace_back(piece);
    pos = next + 1;
  }
  Fd dir(::fcntl(root->get(), F_DUPFD_CLOEXEC, 0));
  if (!dir.ok()) return std::unexpected(io_error(errno));
  // An empty path or \".\" names the worktree itself. It opens as a directory, and the read then
  // reports the error.
  if (pieces.empty()) {
    Fd self(::openat(dir.get(), ".", O_RDONLY | O_CLOEXEC));
    if (!self.ok()) return std::unexpected(io_error(errno));
    return read_open_file(self.get(), full_read_limit, sample_bytes);
  }
  for (size_t i = 0; i + 1 < pieces.size(); ++i) {
    Fd next(::openat(dir.get(), pieces[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.ok()) {
      const int err = errno;
      struct stat st {};
      // The open error alone does not tell a symlink from another non-directory, so the entry is
      // looked up without following it. The first errno was saved because this call may overwrite
      // it.
      if (::fstatat(dir.get(), pieces[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        return std::unexpected(outside());
      }
      if (err == ENOENT) return WorkingFile{};
      return std::unexpected(io_error(err));
    }
    dir = std::move(next);
  }
  const std::string& leaf = pieces.back();
  Fd fd(::openat(dir.get(), leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.ok()) {
    const int err = errno;
    if (err == ENOENT) return WorkingFile{};
    if (err == ELOOP) {
      Fd link(::openat(dir.get(), leaf.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
      if (!link.ok()) return std::unexpected(io_error(errno));
      return read_link(link.get());
    }
    return std::unexpected(io_error(err));
  }
  return read_open_file(fd.get(), full_read_limit, sample_bytes);
}

}  // namespace zelk::desktop::conflict
