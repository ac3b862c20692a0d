#include "agents/check_installed.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "byok/child_env.hpp"
#include "zelk/core/unique_fd.hpp"
#include "zelk/core/utf8.hpp"

namespace zelk::desktop::agents {

namespace {

std::string os_error(int err) { return std::strerror(err); }

std::optional<std::string> usable_home() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0' || !core::utf8::is_valid(home)) return std::nullopt;
  return std::string(home);
}

std::string expand_entry(std::string_view entry, const std::optional<std::string>& home) {
  if (home && (entry == "~" || entry.starts_with("~/"))) return *home + std::string(entry.substr(1));
  return std::string(entry);
}

bool qualifies(const std::string& candidate) {
  struct stat st {};
  if (::stat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return ::access(candidate.c_str(), X_OK) == 0;
}

std::optional<std::string> find_on_path(std::string_view program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  const auto home = usable_home();
  std::string_view rest(path);
  while (true) {
    auto colon = rest.find(':');
    std::string_view entry = rest.substr(0, colon);
    std::string dir = expand_entry(entry, home);
    std::string candidate = dir.empty() ? std::string(program) : dir + "/" + std::string(program);
    if (qualifies(candidate)) return candidate;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

// Reads both pipes to their end (discarding the bytes) and reaps the child;
// kills its process group when the limit passes first.
core::CoreResult<void> drain_and_wait(pid_t pid, int out_fd, int err_fd, std::string_view program,
                                      std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  int open_count = 2;
  std::optional<core::CoreError> failure;
  char buf[4096];
  while (open_count > 0 && !failure) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      failure = core::CoreError::io(
          fmt::format("`{} --version` did not finish within {} ms", program, limit.count()));
      break;
    }
    int n = ::poll(fds, 2, static_cast<int>(left.count()));
    if (n < 0) {
      if (errno == EINTR) continue;
      failure = core::CoreError::io(os_error(errno));
      break;
    }
    for (auto& p : fds) {
      if (p.fd < 0 || p.revents == 0) continue;
      ssize_t got = ::read(p.fd, buf, sizeof buf);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got < 0) {
        failure = core::CoreError::io(os_error(errno));
        break;
      }
      if (got == 0) {
        p.fd = -1;
        --open_count;
      }
    }
  }
  if (failure) ::kill(-pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      if (!failure) failure = core::CoreError::io(os_error(errno));
      break;
    }
  }
  if (failure) return std::unexpected(*failure);
  return {};
}

core::CoreResult<void> run_version(const std::string& candidate, std::string_view program,
                                   std::chrono::milliseconds limit) {
  int out_pipe[2];
  int err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return std::unexpected(core::CoreError::io(os_error(errno)));
  core::UniqueFd out_r(out_pipe[0]), out_w(out_pipe[1]);
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return std::unexpected(core::CoreError::io(os_error(errno)));
  core::UniqueFd err_r(err_pipe[0]), err_w(err_pipe[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_w.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_w.get(), STDERR_FILENO);

  byok::ChildEnv env;
  byok::ChildSpawnAttr attr(/*own_process_group=*/true);
  std::string arg0 = candidate;
  std::string arg1 = "--version";
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, candidate.c_str(), &actions, attr.get(), argv, env.envp());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::unexpected(core::CoreError::io(os_error(rc)));
  out_w.reset();
  err_w.reset();
  return drain_and_wait(pid, out_r.get(), err_r.get(), program, limit);
}

}  // namespace

core::CoreResult<void> check_installed_on_path(std::string_view program, std::chrono::milliseconds limit) {
  auto found = find_on_path(program);
  if (!found) return std::unexpected(core::CoreError::missing_binary(std::string(program)));
  return run_version(*found, program, limit);
}

}  // namespace zelk::desktop::agents
