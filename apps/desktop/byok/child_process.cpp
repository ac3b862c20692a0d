/*
 * Runs one child process and collects the tail of its two output streams. The child is spawned
 * with pipes for output, then a poll loop drains both until they close or the deadline passes, and
 * only then is the child reaped and its status turned into a result. Draining before waiting
 * matters: a child blocked on a full pipe would never exit.
 */
#include "byok/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "byok/child_env.hpp"
#include "zelk/core/unique_fd.hpp"

namespace zelk::desktop::byok {
namespace {

void keep_tail(std::string& buf, const char* data, size_t n, size_t keep) {
  buf.append(data, n);
  // The buffer may grow to twice the limit before it is cut, so not every read moves the kept
  // bytes; trim_to makes the last cut. With a limit of 4, "abcdefgh" stays whole here and ends as
  // "efgh".
  if (buf.size() > 2 * keep) buf.erase(0, buf.size() - keep);
}

void trim_to(std::string& buf, size_t keep) {
  if (buf.size() > keep) buf.erase(0, buf.size() - keep);
}

}  // namespace

ChildRun run_child(const ChildSpec& spec) {
  ChildRun run;
  // Returns `run` with whatever output it has gathered, so a timed-out child still delivers its
  // tails.
  auto failed = [&](ChildRun::End end, int err) {
    run.end = end;
    run.code = err;
    return run;
  };
  if (spec.argv.empty()) return failed(ChildRun::End::SpawnFailed, EINVAL);

  int out_pipe[2];
  // Close-on-exec keeps the pipe's own descriptors out of the child; the duplicates made by the
  // dup2 actions below lack the flag and survive as its output streams.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return failed(ChildRun::End::SpawnFailed, errno);
  core::UniqueFd out_r(out_pipe[0]), out_w(out_pipe[1]);
  int err_pipe[2];
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return failed(ChildRun::End::SpawnFailed, errno);
  core::UniqueFd err_r(err_pipe[0]), err_w(err_pipe[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_w.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_w.get(), STDERR_FILENO);
  if (spec.cwd) posix_spawn_file_actions_addchdir_np(&actions, spec.cwd->c_str());

  // The spawn call wants pointers to mutable characters, hence a copy, which must stay unchanged
  // until the spawn is done.
  std::vector<std::string> args = spec.argv;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  ChildEnv env;
  const ChildSpawnAttr attr(spec.own_process_group);
  pid_t pid = -1;
  const int rc = spec.search_path
                     ? ::posix_spawnp(&pid, argv[0], &actions, attr.get(), argv.data(), env.envp())
                     : ::posix_spawn(&pid, argv[0], &actions, attr.get(), argv.data(), env.envp());
  posix_spawn_file_actions_destroy(&actions);
  // While the parent holds a write end, the read end never reports end of file and the loop below
  // could not finish.
  out_w.reset();
  err_w.reset();
  if (rc != 0) return failed(ChildRun::End::SpawnFailed, rc);

  const auto deadline = spec.timeout ? std::optional(std::chrono::steady_clock::now() + *spec.timeout) : std::nullopt;
  pollfd fds[2] = {{out_r.get(), POLLIN, 0}, {err_r.get(), POLLIN, 0}};
  int open_streams = 2;
  bool timed_out = false;
  int failure = 0;
  char chunk[16384];
  // End of file needs every holder of the write end gone, so a grandchild that inherited the
  // stream keeps the loop running after the child itself has exited.
  while (open_streams > 0) {
    int wait_ms = -1;
    if (deadline) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        timed_out = true;
        break;
      }
      // The cast rounds down, so one is added: with 5.7 ms left the wait is 6 ms and does not wake
      // just short of the deadline. The cap keeps the value within int; a longer wait simply goes
      // round again.
      wait_ms = static_cast<int>(std::min<int64_t>(left.count() + 1, 60'000));
    }
    const int n = ::poll(fds, 2, wait_ms);
    if (n < 0) {
      if (errno == EINTR) continue;
      failure = errno;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = ::read(fds[i].fd, chunk, sizeof chunk);
      if (got > 0) {
        keep_tail(i == 0 ? run.out : run.err, chunk, static_cast<size_t>(got), spec.keep_bytes);
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        // poll ignores negative descriptors, so a closed stream no longer wakes the loop.
        fds[i].fd = -1;
        --open_streams;
      }
    }
  }
  trim_to(run.out, spec.keep_bytes);
  trim_to(run.err, spec.keep_bytes);

  // The kill comes before the wait, which would otherwise last as long as the child does. The
  // child is not yet reaped, so its pid cannot have passed to another process; a negative pid
  // addresses the whole group.
  if (timed_out || failure != 0) ::kill(spec.own_process_group ? -pid : pid, SIGKILL);
  int status = 0;
  pid_t w;
  while ((w = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  // Decided before the status is read, since the child killed above would otherwise count as
  // Signalled.
  if (timed_out) return failed(ChildRun::End::TimedOut, 0);
  if (failure != 0) return failed(ChildRun::End::Failed, failure);
  if (w < 0) return failed(ChildRun::End::Failed, errno);
  if (WIFEXITED(status)) {
    run.end = ChildRun::End::Exited;
    run.code = WEXITSTATUS(status);
  } else {
    run.end = ChildRun::End::Signalled;
    run.code = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  return run;
}

}  // namespace zelk::desktop::byok
