#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zelk::desktop::platform {

using namespace std::chrono_literals;

// The rule for every child process the desktop runs to its end (git, hooks,
// the agents' version runs):
// - argv without a shell, stdin from /dev/null (the desktop's stdin may be the
//   runner's protocol stream), the child environment of child_env.hpp;
// - a session and process group of its own, so no child has a controlling
//   terminal to prompt on, and a time-out or quitting ends the whole group;
// - git never prompts: GIT_TERMINAL_PROMPT=0, and ssh in batch mode unless the
//   user names an ssh command of their own;
// - a time limit on every run;
// - both output streams drained, only their last bytes kept, and no longer read
//   a short grace after the child exits even when a grandchild still holds them.
struct ChildSpec {
  std::vector<std::string> argv;  // argv[0] is the program
  bool search_path = true;        // false: argv[0] is used as the path it is
  std::optional<std::filesystem::path> cwd;
  std::chrono::milliseconds timeout = 10min;
  // Set GIT_SSH_COMMAND to ssh in batch mode when the environment names no ssh
  // command; callers turn it off where the user configured one (core.sshCommand).
  bool ssh_batch_mode = true;
  size_t keep_bytes = 64 * 1024;  // of each stream
};

// How long the output pipes are still read after the child itself has ended.
inline constexpr std::chrono::milliseconds kChildPipeGrace = 250ms;

struct ChildRun {
  enum class End { Exited, Signalled, TimedOut, SpawnFailed, Failed };
  End end = End::Failed;
  int code = 0;  // exit status, signal number, or errno for SpawnFailed and Failed
  std::string out;  // tail of standard output
  std::string err;  // tail of standard error

  bool succeeded() const { return end == End::Exited && code == 0; }
};

// Runs one child to its end. After end_running_children no child is started
// (SpawnFailed with ECANCELED).
ChildRun run_child(const ChildSpec& spec);

// Quitting: sends SIGTERM to the process group of every child run_child is
// waiting for, SIGKILL to those still there after `grace`, and refuses new
// children from then on. Returns once every group is signalled (the runs then
// return on their own threads).
void end_running_children(std::chrono::milliseconds grace = 2s);

}  // namespace zelk::desktop::platform
