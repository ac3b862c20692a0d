/*
 * Runs a child under a time limit and collects the tails of its two output streams. run_child()
 * prepares pipes, arguments and environment, spawns through the process-wide RunningChildren
 * registry, polls the pipes until they close or a limit passes, and then reaps the child. The
 * registry lets end_running_children() reach those runs. Each child leads its own session, so its
 * pid doubles as its group id, and it must leave the registry before it is reaped.
 */
#include "platform/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <set>

#include "platform/child_env.hpp"
#include "zelk/core/unique_fd.hpp"

namespace zelk::desktop::platform {
namespace {

using Clock = std::chrono::steady_clock;

// The process groups of this process's running children. It mirrors what the
// kernel knows about this process (its children), so it is the one piece of
// process-wide state here: quitting must reach children started by any job.
class RunningChildren {
 public:
  // Spawns under the lock, so quitting never misses a child that is being started.
  template <class Spawn>
  int start(Spawn&& spawn, pid_t& pid) {
    std::lock_guard lock(mu_);
    if (closed_) return ECANCELED;
    const int rc = spawn(pid);
    // Only a successful spawn is listed, as a failed one leaves no valid pid to signal.
    if (rc == 0) groups_.insert(pid);
    return rc;
  }
  void finished(pid_t pid) {
    std::lock_guard lock(mu_);
    groups_.erase(pid);
    // Wakes end_all(), which may be waiting for the list to become empty.
    changed_.notify_all();
  }
  void end_all(std::chrono::milliseconds grace) {
    std::unique_lock lock(mu_);
    closed_ = true;
    // A negative pid addresses the whole group. Listed children are not yet reaped, so their ids
    // cannot have passed to other processes.
    for (pid_t g : groups_) ::kill(-g, SIGTERM);
    // The wait releases mu_, so finished() can shorten the list meanwhile; what is left after the
    // grace gets SIGKILL.
    changed_.wait_for(lock, grace, [&] { return groups_.empty(); });
    for (pid_t g : groups_) ::kill(-g, SIGKILL);
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  std::set<pid_t> groups_;
  bool closed_ = false;
};

RunningChildren& running_children() {
  static RunningChildren children;
  return children;
}

// Cutting only beyond twice `keep` avoids shifting the buffer on every read. With 65536 to keep,
// it is cut once it exceeds 131072; trim_to() makes the final cut.
void keep_tail(std::string& buf, const char* data, size_t n, size_t keep) {
  buf.append(data, n);
  if (buf.size() > 2 * keep) buf.erase(0, buf.size() - keep);
}

void trim_to(std::string& buf, size_t keep) {
  if (buf.size() > keep) buf.erase(0, buf.size() - keep);
}

// Presence counts, not content: a variable set to an empty string is still the user's choice.
bool names_ssh_command(const ChildEnv& env) {
  return env.get("GIT_SSH_COMMAND").has_value() || env.get("GIT_SSH").has_value();
}

// The spawn file actions, destroyed on every path; `ok` is false when any call failed.
class FileActions {
 public:
  FileActions() { inited_ = ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
  ~FileActions() {
    if (inited_) posix_spawn_file_actions_destroy(&actions_);
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  // One failure sticks, so a series of calls needs a single ok() test at its end.
  void check(int rc) { ok_ = ok_ && rc == 0; }
  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
  bool inited_ = false;
  bool ok_ = false;
};

}  // namespace

ChildRun run_child(const ChildSpec& spec) {
  ChildRun run;
  // Returns `run` with the output gathered so far, so a timed-out child still reports its tails.
  auto failed = [&](ChildRun::End end, int err) {
    run.end = end;
    run.code = err;
    return run;
  };
  if (spec.argv.empty()) return failed(ChildRun::End::SpawnFailed, EINVAL);

  int out_pipe[2];
  // Close-on-exec keeps these ends out of children that other threads spawn meanwhile, which would
  // hold the pipes open. The dup2 copies made for this child do not carry the flag.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return failed(ChildRun::End::SpawnFailed, errno);
  core::UniqueFd out_r(out_pipe[0]), out_w(out_pipe[1]);
  int err_pipe[2];
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return failed(ChildRun::End::SpawnFailed, errno);
  core::UniqueFd err_r(err_pipe[0]), err_w(err_pipe[1]);

  FileActions actions;
  if (!actions.ok()) return failed(ChildRun::End::SpawnFailed, ENOMEM);
  actions.check(posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0));
  actions.check(posix_spawn_file_actions_adddup2(actions.get(), out_w.get(), STDOUT_FILENO));
  actions.check(posix_spawn_file_actions_adddup2(actions.get(), err_w.get(), STDERR_FILENO));
  // The change of directory happens in the child, so this process and its other threads keep
  // theirs.
  if (spec.cwd) actions.check(posix_spawn_file_actions_addchdir_np(actions.get(), spec.cwd->c_str()));
  if (!actions.ok()) return failed(ChildRun::End::SpawnFailed, ENOMEM);

  // posix_spawn takes non-const char pointers, hence the copy. `argv` points into `args`, which
  // must stay unchanged until the spawn.
  std::vector<std::string> args = spec.argv;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  ChildEnv env;
  env.set("GIT_TERMINAL_PROMPT", "0");
  if (spec.ssh_batch_mode && !names_ssh_command(env)) env.set("GIT_SSH_COMMAND", "ssh -o BatchMode=yes");
  const ChildSpawnAttr attr(ChildSpawnAttr::Session::Own);
  if (!attr.ok()) return failed(ChildRun::End::SpawnFailed, EINVAL);
  pid_t pid = -1;
  const int rc = running_children().start(
      [&](pid_t& child) {
        return spec.search_path
                   ? ::posix_spawnp(&child, argv[0], actions.get(), attr.get(), argv.data(), env.envp())
                   : ::posix_spawn(&child, argv[0], actions.get(), attr.get(), argv.data(), env.envp());
      },
      pid);
  // The parent's write ends must go, or the pipes would not report end of file after the child
  // closes its own.
  out_w.reset();
  err_w.reset();
  if (rc != 0) return failed(ChildRun::End::SpawnFailed, rc);

  const auto deadline = Clock::now() + spec.timeout;
  std::optional<Clock::time_point> grace_end;  // set once the child has ended
  bool exited = false;
  pollfd fds[2] = {{out_r.get(), POLLIN, 0}, {err_r.get(), POLLIN, 0}};
  int open_streams = 2;
  bool timed_out = false;
  int failure = 0;
  char chunk[16384];
  while (open_streams > 0) {
    const auto now = Clock::now();
    if (now >= deadline) {
      // When the child has already exited, reaching the deadline only ends the reading, and its
      // real status is reported.
      timed_out = !exited;
      break;
    }
    if (grace_end && now >= *grace_end) break;  // a grandchild holds the pipes
    // Short slices: the child's end is noticed while a grandchild keeps the pipes open.
    const auto until = std::min(deadline, grace_end.value_or(now + 50ms));
    // The cast rounds down, so 0.4 ms would become 0 and poll() would spin; adding 1 makes it
    // wait.
    const int wait_ms =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count()) + 1;
    const int n = ::poll(fds, 2, std::min(wait_ms, 50));
    if (n < 0) {
      if (errno == EINTR) continue;
      failure = errno;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A hang-up without data also sets revents, and the read below then returns 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = ::read(fds[i].fd, chunk, sizeof chunk);
      if (got > 0) {
        keep_tail(i == 0 ? run.out : run.err, chunk, static_cast<size_t>(got), spec.keep_bytes);
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        // poll() skips negative descriptors; the real one is closed by its UniqueFd.
        fds[i].fd = -1;
        --open_streams;
      }
    }
    if (!exited) {
      // Looked at without reaping: the zombie keeps the group id from being reused.
      siginfo_t info{};
      // With WNOHANG the call also returns 0 when nothing has ended, leaving si_pid at the 0 set
      // above, hence the second test.
      if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
        exited = true;
        grace_end = Clock::now() + kChildPipeGrace;
      }
    }
  }
  trim_to(run.out, spec.keep_bytes);
  trim_to(run.err, spec.keep_bytes);

  // Only a run that was cut short is killed. After a normal exit, grandchildren left in the group
  // are not signalled.
  if (timed_out || failure != 0) ::kill(-pid, SIGKILL);
  // Off the list before the reap, while the group id cannot yet be reused.
  running_children().finished(pid);
  int status = 0;
  pid_t w;
  while ((w = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  if (w < 0 && failure == 0 && !timed_out) failure = errno;
  // Tested before the wait status, which would show the SIGKILL sent above as an ordinary death by
  // signal.
  if (timed_out) return failed(ChildRun::End::TimedOut, 0);
  if (failure != 0) return failed(ChildRun::End::Failed, failure);
  if (WIFEXITED(status)) {
    run.end = ChildRun::End::Exited;
    run.code = WEXITSTATUS(status);
  } else {
    run.end = ChildRun::End::Signalled;
    run.code = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  return run;
}

void end_running_children(std::chrono::milliseconds grace) { running_children().end_all(grace); }

}  // namespace zelk::desktop::platform
