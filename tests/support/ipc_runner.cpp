/*
 * Starts the runner as a child process with pipes on its three standard streams and exchanges one
 * JSON value per line with it. Requests are written by the calling thread, while two reader
 * threads collect stdout and stderr until end of file. Parsed lines go into a shared queue under
 * one mutex, and the waiting calls all go through wait_line, which picks the first untaken line
 * that matches. Replies, events and channel messages can therefore arrive in any order.
 * Destruction closes stdin, waits for the child, and joins the readers before closing their
 * descriptors.
 */
#include "ipc_runner.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

extern char** environ;

namespace zelk::test {

std::filesystem::path ipc_runner_binary() { return ZELK_IPC_RUNNER_PATH; }

std::unique_ptr<IpcRunner> IpcRunner::spawn(Options options, std::string* error) {
  int in[2], out[2], err[2];
  // Close-on-exec keeps the original pipe ends out of the child; the copies made by dup2 lack the
  // flag and survive. Otherwise the child would hold the write end of its own stdin and never see
  // it end.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    if (error) *error = std::strerror(errno);
    return nullptr;
  }

  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view kv(*e);
    const auto name = kv.substr(0, kv.find('='));
    // Inherited values that are replaced or unset are left out, so an old one cannot shadow the
    // entries added below.
    bool drop = name == "HOME";
    for (const auto& u : options.unset_env) drop = drop || name == u;
    for (const auto& [k, v] : options.env) drop = drop || name == k;
    if (!drop) env.emplace_back(kv);
  }
  env.push_back("HOME=" + options.home.string());
  for (const auto& [k, v] : options.env) env.push_back(k + "=" + v);
  // These pointers refer into the strings of env, which must stay unchanged until the spawn.
  std::vector<char*> envp;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  // Takes effect in the child before exec, so a relative binary path is resolved from working_dir.
  if (!options.working_dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, options.working_dir.c_str());

  std::string bin = options.binary.string();
  char* argv[] = {bin.data(), nullptr};
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, bin.c_str(), &fa, nullptr, argv, envp.data());
  // The parent then gives up the child's pipe ends. While it held a write end, the readers would
  // never reach end of file.
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  if (rc != 0) {
    // posix_spawn returns the error number instead of setting errno.
    if (error) *error = std::string("spawn ") + bin + ": " + std::strerror(rc);
    ::close(in[1]);
    ::close(out[0]);
    ::close(err[0]);
    return nullptr;
  }

  std::unique_ptr<IpcRunner> r(new IpcRunner());
  r->pid_ = pid;
  r->stdin_fd_ = in[1];
  r->stdout_fd_ = out[0];
  r->stderr_fd_ = err[0];
  // The readers start after the descriptors are set. They keep a raw pointer, which stays valid
  // when the unique_ptr moves.
  r->stdout_reader_ = std::thread([p = r.get()] { p->read_stdout(); });
  r->stderr_reader_ = std::thread([p = r.get()] { p->read_stderr(); });
  return r;
}

IpcRunner::~IpcRunner() {
  close_stdin();
  if (!wait_exit(10s)) {
    ::kill(pid_, SIGKILL);
    // Collects the killed process.
    wait_exit(5s);
  }
  if (stdout_reader_.joinable()) stdout_reader_.join();
  if (stderr_reader_.joinable()) stderr_reader_.join();
  if (stdout_fd_ >= 0) ::close(stdout_fd_);
  if (stderr_fd_ >= 0) ::close(stderr_fd_);
}

void IpcRunner::read_stdout() {
  std::string buf;
  char chunk[65536];
  while (true) {
    const ssize_t n = ::read(stdout_fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    buf.append(chunk, static_cast<size_t>(n));
    size_t nl;
    // One read may bring several lines or part of one; the remainder waits in buf for the next
    // read.
    while ((nl = buf.find('\n')) != std::string::npos) {
      std::string line = buf.substr(0, nl);
      buf.erase(0, nl + 1);
      std::lock_guard lock(mutex_);
      try {
        auto j = nlohmann::ordered_json::parse(line);
        all_.push_back(j);
        pending_.emplace_back(false, std::move(j));
      } catch (const std::exception&) {
        // A failed parse throws before anything is stored, so the line is still intact here.
        garbage_.push_back(std::move(line));
      }
      changed_.notify_all();
    }
  }
  std::lock_guard lock(mutex_);
  // Wakes waiting callers, who then give up at once instead of sitting out their time-out.
  stdout_closed_ = true;
  changed_.notify_all();
}

// Draining stderr on its own thread keeps a talkative child from blocking on a full pipe.
void IpcRunner::read_stderr() {
  char chunk[4096];
  while (true) {
    const ssize_t n = ::read(stderr_fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::lock_guard lock(mutex_);
    stderr_.append(chunk, static_cast<size_t>(n));
  }
}

void IpcRunner::send_line(std::string_view line) {
  std::string text(line);
  text += '\n';
  const char* p = text.data();
  size_t left = text.size();
  // A write may accept only part of the text. After close_stdin nothing is sent.
  while (left > 0 && stdin_fd_ >= 0) {
    const ssize_t n = ::write(stdin_fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

int64_t IpcRunner::send(std::string_view cmd, const nlohmann::ordered_json& args) {
  int64_t id;
  {
    // The lock covers just the id, so the reader can go on storing lines while a write blocks.
    std::lock_guard lock(mutex_);
    id = next_id_++;
  }
  nlohmann::ordered_json req;
  req["id"] = id;
  req["cmd"] = cmd;
  req["args"] = args;
  send_line(req.dump());
  return id;
}

// Lines that do not match stay queued for later calls. pred runs with the mutex held, so it must
// not call back into methods that lock it.
std::optional<nlohmann::ordered_json> IpcRunner::wait_line(
    const std::function<bool(const nlohmann::ordered_json&)>& pred, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // Fixed once, so unrelated lines do not prolong the wait.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    for (auto& [taken, line] : pending_) {
      if (!taken && pred(line)) {
        taken = true;
        return line;
      }
    }
    // Checked after the scan, so lines received before the close are still delivered.
    if (stdout_closed_) return std::nullopt;
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
      // A line may arrive just as the time runs out, hence one last scan.
      for (auto& [taken, line] : pending_) {
        if (!taken && pred(line)) {
          taken = true;
          return line;
        }
      }
      return std::nullopt;
    }
  }
}

std::optional<nlohmann::ordered_json> IpcRunner::reply(int64_t id, std::chrono::milliseconds timeout) {
  return wait_line(
      [id](const nlohmann::ordered_json& l) {
        return l.is_object() && l.contains("id") && l["id"] == id && (l.contains("ok") || l.contains("err"));
      },
      timeout);
}

nlohmann::ordered_json IpcRunner::call(std::string_view cmd, const nlohmann::ordered_json& args,
                                       std::chrono::milliseconds timeout) {
  auto r = reply(send(cmd, args), timeout);
  if (!r) return nlohmann::ordered_json{{"timeout", true}};
  return *r;
}

std::optional<nlohmann::ordered_json> IpcRunner::wait_event(std::string_view name,
                                                            std::chrono::milliseconds timeout) {
  return wait_line(
      [name](const nlohmann::ordered_json& l) { return l.is_object() && l.contains("event") && l["event"] == name; },
      timeout);
}

std::optional<nlohmann::ordered_json> IpcRunner::wait_channel(int64_t channel, std::chrono::milliseconds timeout) {
  return wait_line(
      [channel](const nlohmann::ordered_json& l) {
        return l.is_object() && l.contains("channel") && l["channel"] == channel;
      },
      timeout);
}

std::vector<nlohmann::ordered_json> IpcRunner::lines() const {
  std::lock_guard lock(mutex_);
  return all_;
}

std::vector<std::string> IpcRunner::garbage() const {
  std::lock_guard lock(mutex_);
  return garbage_;
}

std::string IpcRunner::stderr_text() const {
  std::lock_guard lock(mutex_);
  return stderr_;
}

void IpcRunner::close_stdin() {
  if (stdin_fd_ >= 0) {
    ::close(stdin_fd_);
    stdin_fd_ = -1;
  }
}

std::optional<int> IpcRunner::wait_exit(std::chrono::milliseconds timeout) {
  // A child can be collected only once, so later calls rely on the stored status.
  if (exit_status_) return exit_status_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      // Death by SIGKILL, signal 9, gives 137.
      exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exit_status_;
    }
    if (r < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(10ms);
  }
}

}  // namespace zelk::test
