#include "hooks/hook_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <expected>

#include <fmt/format.h>

#include "byok/child_env.hpp"
#include "hooks/output_tail.hpp"
#include "zelk/core/unique_fd.hpp"

namespace zelk::desktop::hooks {
namespace {

// Enough bytes for 1024 characters of up to four bytes each, plus a cut
// character at the front that the tail then drops.
constexpr size_t kKeepBytes = 4 * kTailChars + 8;

void keep_tail(std::string& buf, const char* data, size_t n) {
  buf.append(data, n);
  if (buf.size() > 2 * kKeepBytes) buf.erase(0, buf.size() - kKeepBytes);
}

std::string os_error(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

struct Pipe {
  int read = -1;
  int write = -1;
};

std::expected<Pipe, int> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno);
  return Pipe{fds[0], fds[1]};
}

}  // namespace

HookProcessOutcome run_hook_process(const std::string& command, const std::string& cwd,
                                    std::chrono::seconds timeout, uint32_t configured_timeout) {
  HookProcessOutcome out;
  auto spawn_failed = [&](int err) {
    out.exit_code = -1;
    out.stderr_tail = fmt::format("hook spawn failed: {}", os_error(err));
    return out;
  };

  auto o = make_pipe();
  if (!o) return spawn_failed(o.error());
  core::UniqueFd out_r(o->read), out_w(o->write);
  auto e = make_pipe();
  if (!e) return spawn_failed(e.error());
  core::UniqueFd err_r(e->read), err_w(e->write);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out_w.get(), 1);
  posix_spawn_file_actions_adddup2(&fa, err_w.get(), 2);
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());

  byok::ChildEnv env;
  byok::ChildSpawnAttr attr(/*own_process_group=*/true);
  std::string arg0 = "sh", arg1 = "-c", arg2 = command;
  char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, "sh", &fa, attr.get(), argv, env.envp());
  posix_spawn_file_actions_destroy(&fa);
  out_w.reset();
  err_w.reset();
  if (rc != 0) return spawn_failed(rc);

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string out_buf, err_buf;
  pollfd fds[2] = {{out_r.get(), POLLIN, 0}, {err_r.get(), POLLIN, 0}};
  int open_streams = 2;
  bool timed_out = false;
  std::string failure;
  char chunk[16384];
  while (open_streams > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    const int n = ::poll(fds, 2, static_cast<int>(std::min<int64_t>(left.count() + 1, 60'000)));
    if (n < 0) {
      if (errno == EINTR) continue;
      failure = os_error(errno);
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = ::read(fds[i].fd, chunk, sizeof chunk);
      if (got > 0) {
        keep_tail(i == 0 ? out_buf : err_buf, chunk, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open_streams;
      }
    }
  }

  if (timed_out || !failure.empty()) {
    ::kill(-pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    out.exit_code = -1;
    out.stderr_tail = timed_out ? fmt::format("hook timeout after {}s", configured_timeout)
                                : fmt::format("hook exec: {}", failure);
    return out;
  }

  // Both pipes are closed; the shell may still be exiting.
  int status = 0;
  pid_t w;
  while ((w = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  if (w < 0) {
    out.exit_code = -1;
    out.stderr_tail = fmt::format("hook exec: {}", os_error(errno));
    return out;
  }
  out.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  out.stdout_tail = hook_output_tail(out_buf);
  out.stderr_tail = hook_output_tail(err_buf);
  return out;
}

}  // namespace zelk::desktop::hooks
