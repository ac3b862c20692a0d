#include "gitignore.hpp"

#include <cerrno>
#include <cstring>
#include <optional>
#include <set>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "zelk/core/utf8.hpp"

namespace zelk::desktop::git_ops {

namespace {

GitignoreError os_error(int err, const std::filesystem::path& file) {
  return GitignoreError{std::error_code(err, std::generic_category()),
                        fmt::format("{}: {}", file.string(), std::strerror(err))};
}

}  // namespace

std::string gitignore_missing_suffix(std::string_view content) {
  std::set<std::string_view> lines;
  std::string_view rest = content;
  while (true) {
    auto nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.insert(core::utf8::trim(line));
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  std::string out;
  bool ends_open = !content.empty() && !content.ends_with('\n');
  auto add = [&](std::string_view line) {
    if (lines.contains(line)) return;
    if (ends_open) {
      out += '\n';
      ends_open = false;
    }
    out += line;
    out += '\n';
  };
  add(kIgnoreLineZelk);
  add(kIgnoreLineWorktrees);
  return out;
}

namespace {

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// The current content; nullopt (with errno ENOENT handled by the caller) when missing.
std::expected<std::optional<std::string>, GitignoreError> read_existing(const std::filesystem::path& file) {
  Fd in{::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
  if (in.fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>{};
    return std::unexpected(os_error(errno, file));
  }
  struct stat st {};
  if (::fstat(in.fd, &st) != 0) return std::unexpected(os_error(errno, file));
  if (!S_ISREG(st.st_mode)) return std::unexpected(os_error(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, file));
  std::string content;
  char buf[8192];
  while (true) {
    ssize_t n = ::read(in.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error(errno, file));
    }
    if (n == 0) break;
    content.append(buf, static_cast<size_t>(n));
  }
  return std::optional<std::string>(std::move(content));
}

}  // namespace

std::expected<bool, GitignoreError> ensure_exclude_entries(const std::filesystem::path& git_common_dir) {
  const auto info = git_common_dir / "info";
  if (::mkdir(info.c_str(), 0755) != 0 && errno != EEXIST) return std::unexpected(os_error(errno, info));
  struct stat st {};
  if (::lstat(info.c_str(), &st) != 0) return std::unexpected(os_error(errno, info));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(os_error(S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR, info));
  return ensure_ignore_entries(info / "exclude");
}

std::expected<bool, GitignoreError> ensure_ignore_entries(const std::filesystem::path& file) {
  // A second registration may create the file between our read and our write:
  // then read it again.
  for (int attempt = 0;; ++attempt) {
    auto existing = read_existing(file);
    if (!existing) return std::unexpected(existing.error());
    const bool exists = existing->has_value();
    const std::string content = exists ? **existing : std::string();
    const std::string suffix = gitignore_missing_suffix(content);
    if (suffix.empty()) return false;

    int flags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW | (exists ? O_APPEND : (O_CREAT | O_EXCL));
    Fd out{::open(file.c_str(), flags, 0644)};
    if (out.fd < 0) {
      if (!exists && errno == EEXIST && attempt < 3) continue;
      return std::unexpected(os_error(errno, file));
    }
    struct stat st {};
    if (::fstat(out.fd, &st) != 0) return std::unexpected(os_error(errno, file));
    const off_t before = st.st_size;

    // Appending only: a failure cuts the file back so the user's lines stay as they were.
    auto undo = [&](int err) {
      if (!exists) {
        ::unlink(file.c_str());
      } else if (::ftruncate(out.fd, before) != 0) {
        // The original bytes are still in front; nothing more can be done here.
      }
      return std::unexpected(os_error(err, file));
    };
    size_t done = 0;
    while (done < suffix.size()) {
      ssize_t n = ::write(out.fd, suffix.data() + done, suffix.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return undo(errno);
      }
      done += static_cast<size_t>(n);
    }
    if (::fsync(out.fd) != 0 && errno != EINVAL) return undo(errno);
    return true;
  }
}

}  // namespace zelk::desktop::git_ops
