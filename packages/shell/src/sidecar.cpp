/*
 * Starts a companion program with pipes on its three standard streams and hands its output to a
 * listener line by line, followed by one closing event. sidecar_path turns a configured name into
 * a path, and spawn_sidecar builds the pipes, starts the process and gives pid and descriptors to
 * a Child. Child runs two reader threads and one waiter thread; the waiter reaps the process,
 * wakes the readers through an eventfd, joins them and reports the end. Destroying the Child ends
 * the process, step by step from closed input to SIGKILL.
 */
#include "zelk/shell/sidecar.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

extern char** environ;

namespace zelk::shell {
namespace fs = std::filesystem;

namespace {

std::string errno_text(const char* what, int err) { return fmt::format("{}: {}", what, std::strerror(err)); }

// Resetting to -1 makes a second call harmless, which the error paths of spawn_sidecar and
// repeated close_stdin calls rely on.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// posix_spawn's attributes and file actions, each call checked, destroyed on every road.
class SpawnSetup {
 public:
  SpawnSetup() {
    attr_ok_ = ::posix_spawnattr_init(&attr_) == 0;
    actions_ok_ = ::posix_spawn_file_actions_init(&actions_) == 0;
  }
  ~SpawnSetup() {
    if (attr_ok_) ::posix_spawnattr_destroy(&attr_);
    if (actions_ok_) ::posix_spawn_file_actions_destroy(&actions_);
  }
  // A copy would destroy the same attributes twice.
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // The posix_spawn calls return their error number instead of setting errno, so rc carries the
  // first failure and the rest are skipped.
  std::expected<void, std::string> prepare(bool own_group, int in, int out, int err) {
    if (!attr_ok_ || !actions_ok_) return std::unexpected("cannot set up the spawn");
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // Blocked and ignored signals are inherited across exec. Without the empty mask and these
    // defaults, a child of a parent that ignores SIGPIPE would ignore it too.
    for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2}) sigaddset(&defaults, s);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (own_group) flags |= POSIX_SPAWN_SETPGROUP;
    int rc = ::posix_spawnattr_setsigmask(&attr_, &none);
    if (rc == 0) rc = ::posix_spawnattr_setsigdefault(&attr_, &defaults);
    // Group 0 means a new group whose id is the child's own pid; signal_child depends on that when
    // it signals -pid_.
    if (rc == 0 && own_group) rc = ::posix_spawnattr_setpgroup(&attr_, 0);
    if (rc == 0) rc = ::posix_spawnattr_setflags(&attr_, flags);
    // The pipes are close-on-exec, but dup2 gives copies without that flag, so the program sees
    // them only as descriptors 0, 1 and 2.
    if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(&actions_, in, STDIN_FILENO);
    if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(&actions_, out, STDOUT_FILENO);
    if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(&actions_, err, STDERR_FILENO);
    if (rc != 0) return std::unexpected(errno_text("spawn set-up", rc));
    return {};
  }
  const posix_spawnattr_t* attr() const { return &attr_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }

 private:
  posix_spawnattr_t attr_{};
  posix_spawn_file_actions_t actions_{};
  bool attr_ok_ = false;
  bool actions_ok_ = false;
};

// in_mu_ guards in_, mu_ guards exited_, and emit_mu_ keeps listener calls from overlapping. The
// listener runs on the reader and waiter threads, not on the owner's.
class Child final : public SidecarChild {
 public:
  Child(pid_t pid, bool group, int in, int out, int err, int stop_fd, SidecarListener listener)
      : pid_(pid), group_(group), in_(in), stop_fd_(stop_fd), listener_(std::move(listener)) {
    // The threads start in the body, when all members exist. Each reader owns its descriptor and
    // closes it, and the waiter starts last because it joins the readers.
    readers_[0] = std::thread([this, out] { read_lines(out, SidecarEvent::Kind::Stdout); });
    readers_[1] = std::thread([this, err] { read_lines(err, SidecarEvent::Kind::Stderr); });
    waiter_ = std::thread([this] { wait_child(); });
  }

  // Blocks until the process is reaped: up to 2 seconds after end of input, then 1 more after
  // SIGTERM, then SIGKILL. It must not run inside the listener, since the join would wait for the
  // very thread that made the call.
  ~Child() override {
    close_stdin();  // end of input: the usual way for a child to finish
    if (!wait_exited(std::chrono::milliseconds(2000))) {
      signal_child(SIGTERM);
      if (!wait_exited(std::chrono::milliseconds(1000))) signal_child(SIGKILL);
    }
    silenced_ = true;  // no event once the owner lets go
    const std::uint64_t one = 1;
    (void)!::write(stop_fd_, &one, sizeof one);
    // Joining the waiter covers the readers too, so nobody polls stop_fd_ any more when it is
    // closed.
    waiter_.join();
    ::close(stop_fd_);
  }

  pid_t pid() const override { return pid_; }
  // Turns false as soon as the process is reaped, even if output is still being delivered.
  bool running() const override {
    std::lock_guard lock(mu_);
    return !exited_;
  }
  // Loops because a pipe may take only part of the bytes, and blocks while the pipe is full. The
  // lock is held for the whole text, so two writers do not mix; after an error, part of it may
  // already have been sent.
  std::expected<void, std::string> write(std::string_view bytes) override {
    std::lock_guard lock(in_mu_);
    if (in_ < 0) return std::unexpected("the child's input is closed");
    while (!bytes.empty()) {
      const ssize_t n = ::write(in_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(errno_text("write to the child", errno));
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }
  void close_stdin() override {
    std::lock_guard lock(in_mu_);
    close_fd(in_);
  }

 private:
  void emit(const SidecarEvent& e) {
    if (silenced_ || !listener_) return;
    std::lock_guard lock(emit_mu_);
    try {
      listener_(e);
    } catch (...) {
      // A listener's failure is its own; the facility goes on reading.
    }
  }

  void signal_child(int sig) {
    std::lock_guard lock(mu_);
    if (exited_) return;
    ::kill(group_ ? -pid_ : pid_, sig);
  }

  // The predicate makes this return true at once when the exit came before the call, and ignores
  // spurious wake-ups.
  bool wait_exited(std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return exited_; });
  }

  // Polls without limit for output or the stop signal. Once only the stop signal is ready it
  // switches to draining: output alone, at most 200 ms of silence. That ends the thread even if a
  // grandchild keeps the pipe open.
  void read_lines(int fd, SidecarEvent::Kind kind) {
    std::string pending;
    char buf[4096];
    bool draining = false;  // after the child's end: take what is left, never wait long
    auto line = [&](std::string text) {
      if (!text.empty() && text.back() == '\r') text.pop_back();
      emit(SidecarEvent{kind, std::move(text), std::nullopt, std::nullopt});
    };
    while (true) {
      // stop_fd_ is never read, so after one write it stays readable for both readers.
      pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
      const int n = ::poll(fds, draining ? 1 : 2, draining ? 200 : -1);
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (n == 0) break;
      if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
        draining = true;
        continue;
      }
      const ssize_t got = ::read(fd, buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      pending.append(buf, static_cast<std::size_t>(got));
      std::size_t start = 0;
      // With "ab\r\ncd" pending, the newline is at 3, "ab" is sent without its \r, start becomes
      // 4, and "cd" stays for the next read.
      for (std::size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
        line(pending.substr(start, nl - start));
      }
      pending.erase(0, start);
      // Output without a newline is sent in pieces of kMaxSidecarLine, so pending cannot grow
      // without bound; a rest of exactly that size is kept.
      while (pending.size() > kMaxSidecarLine) {
        line(pending.substr(0, kMaxSidecarLine));
        pending.erase(0, kMaxSidecarLine);
      }
    }
    // The last line may lack its newline and is still delivered.
    if (!pending.empty()) line(std::move(pending));
    ::close(fd);
  }

  void wait_child() {
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(pid_, &status, 0);
    } while (r < 0 && errno == EINTR);
    {
      // Set before the readers are joined, so running() and the destructor's waits do not depend
      // on how long draining takes.
      std::lock_guard lock(mu_);
      exited_ = true;
    }
    cv_.notify_all();
    // The readers finish at end of output (or shortly after, when a grandchild holds the
    // pipes), so the end is the last event.
    const std::uint64_t one = 1;
    (void)!::write(stop_fd_, &one, sizeof one);
    for (auto& t : readers_) t.join();
    // An exit with status 3 sets code to 3, death by SIGKILL sets signal to 9, and if waitpid
    // failed both stay empty.
    SidecarEvent end{SidecarEvent::Kind::Terminated, {}, std::nullopt, std::nullopt};
    if (r < 0) {
      emit(SidecarEvent{SidecarEvent::Kind::Error, errno_text("waitpid", errno), std::nullopt, std::nullopt});
    } else if (WIFEXITED(status)) {
      end.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      end.signal = WTERMSIG(status);
    }
    emit(end);
  }

  const pid_t pid_;
  const bool group_;
  std::mutex in_mu_;
  // -1 once closed; write then returns an error.
  int in_;
  const int stop_fd_;
  SidecarListener listener_;
  std::mutex emit_mu_;
  std::atomic<bool> silenced_{false};
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool exited_ = false;
  std::thread readers_[2];
  std::thread waiter_;
};

}  // namespace

// Follows the link to the running binary, so for /usr/bin/app the name helper gives
// /usr/bin/helper. Whether that file exists is not tested.
std::expected<fs::path, std::string> beside_executable(std::string_view name) {
  std::error_code ec;
  const auto self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(fmt::format("cannot resolve /proc/self/exe: {}", ec.message()));
  return self.parent_path() / std::string(name);
}

std::expected<fs::path, std::string> sidecar_path(const BundleSection& bundle, std::string_view name,
                                                  std::optional<fs::path> beside) {
  for (const auto& entry : bundle.external_bins) {
    // Only the last part of an entry counts: "bin/helper" matches "helper", and its directory is
    // not used in the result. A name with a directory in it, such as "../helper", matches nothing.
    if (fs::path(entry).filename() != name) continue;
    if (beside) return *beside / std::string(name);
    return beside_executable(name);
  }
  return std::unexpected(fmt::format("no companion program {} in the bundle configuration", name));
}

std::expected<std::unique_ptr<SidecarChild>, std::string> spawn_sidecar(const fs::path& program,
                                                                        SidecarOptions options,
                                                                        SidecarListener listener) {
  // A bare name would be looked up relative to the working directory: only a resolved path runs.
  if (!program.is_absolute()) return std::unexpected(fmt::format("program path `{}` is not absolute", program.string()));
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  auto close_all = [&] {
    for (int* fd : {&in[0], &in[1], &out[0], &out[1], &err[0], &err[1]}) close_fd(*fd);
  };
  // The calls stop at the first failure; pipes not made yet are still -1, which close_all skips.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    // Saved first, because closing descriptors may overwrite errno.
    const int e = errno;
    close_all();
    return std::unexpected(errno_text("pipe", e));
  }
  const int stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop_fd < 0) {
    const int e = errno;
    close_all();
    return std::unexpected(errno_text("eventfd", e));
  }
  SpawnSetup setup;
  if (auto ready = setup.prepare(options.own_process_group, in[0], out[1], err[1]); !ready) {
    close_all();
    ::close(stop_fd);
    return std::unexpected(ready.error());
  }
  const std::string path = program.string();
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  // These pointers lead into options.args and path, which have to stay unchanged until posix_spawn
  // has returned.
  for (auto& a : options.args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  // A given env replaces the parent's environment completely; an empty list starts the program
  // with no variables.
  if (options.env) {
    for (auto& e : *options.env) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
  pid_t pid = -1;
  // posix_spawn, not posix_spawnp: the path is used as given.
  const int rc = ::posix_spawn(&pid, path.c_str(), setup.actions(), setup.attr(), argv.data(),
                               options.env ? envp.data() : environ);
  // The parent has to drop the child's ends: with its own copy of out[1] open, the reader would
  // never see end of output.
  close_fd(in[0]);
  close_fd(out[1]);
  close_fd(err[1]);
  if (rc != 0) {
    close_all();
    ::close(stop_fd);
    return std::unexpected(fmt::format("{}: {}", path, std::strerror(rc)));
  }
  // From here the Child owns in[1] and stop_fd, and its reader threads own out[0] and err[0].
  return std::make_unique<Child>(pid, options.own_process_group, in[1], out[0], err[0], stop_fd, std::move(listener));
}

}  // namespace zelk::shell
