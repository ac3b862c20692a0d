#include "run_git.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <git2.h>

#include "byok/child_env.hpp"
#include "byok/redact.hpp"
#include "git_repo.hpp"
#include "text_tail.hpp"

namespace zelk::desktop::git_ops {

namespace {

// Enough bytes that the last 1024 characters are always whole.
constexpr std::size_t kTailBytes = 4 * kGitStderrTailChars + 16;

struct Pipe {
  int fd[2] = {-1, -1};
  ~Pipe() {
    for (int f : fd) {
      if (f >= 0) ::close(f);
    }
  }
  void close_end(int i) {
    if (fd[i] >= 0) ::close(fd[i]);
    fd[i] = -1;
  }
};

std::string joined(const std::vector<std::string>& args) {
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) out += ' ';
    out += args[i];
  }
  return out;
}

}  // namespace

bool is_safe_branch_name(std::string_view name) {
  if (name.empty() || name.front() == '-') return false;
  if (name.find('\0') != std::string_view::npos) return false;
  ensure_libgit2();
  int valid = 0;
  const std::string text(name);
  if (git_branch_name_is_valid(&valid, text.c_str()) != 0) return false;
  return valid != 0;
}

std::expected<void, CommandError> run_git(const std::filesystem::path& dir, const std::vector<std::string>& args) {
  Pipe out, err;
  if (::pipe2(out.fd, O_CLOEXEC) != 0 || ::pipe2(err.fd, O_CLOEXEC) != 0) {
    return std::unexpected(CommandError::internal(fmt::format("git spawn: {}", std::strerror(errno))));
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Our stdin may be the runner's protocol stream: git never reads it.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.fd[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.fd[1], STDERR_FILENO);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());

  std::vector<std::string> argv_store;
  argv_store.reserve(args.size() + 1);
  argv_store.emplace_back("git");
  for (const auto& a : args) argv_store.push_back(a);
  std::vector<char*> argv;
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);

  byok::ChildEnv env;
  const byok::ChildSpawnAttr attr;
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, "git", &actions, attr.get(), argv.data(), env.envp());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::unexpected(CommandError::internal(fmt::format("git spawn: {}", std::strerror(rc))));
  out.close_end(1);
  err.close_end(1);

  // Drain both pipes so a chatty child never blocks; keep only the stderr tail.
  TailBuffer err_tail(kTailBytes);
  pollfd fds[2] = {{out.fd[0], POLLIN, 0}, {err.fd[0], POLLIN, 0}};
  int open_streams = 2;
  char buf[8192];
  while (open_streams > 0) {
    int n = ::poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        fds[i].fd = -1;
        --open_streams;
        continue;
      }
      if (i == 1) err_tail.append(std::string_view(buf, static_cast<size_t>(got)));
    }
  }

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      return std::unexpected(CommandError::internal(fmt::format("git spawn: {}", std::strerror(errno))));
    }
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};

  std::string tail = lossy_utf8_tail(err_tail.bytes(), kGitStderrTailChars);
  tail = byok::redact(strip_url_credentials(tail));
  return std::unexpected(CommandError::internal(fmt::format("git {} failed: {}", joined(args), tail)));
}

}  // namespace zelk::desktop::git_ops
