#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zelk::desktop::byok {

// One child process run to its end: argv without a shell, the child environment
// and spawn attributes of child_env.hpp, stdin from /dev/null (the desktop's
// stdin may be the runner's protocol stream), both output streams drained and
// only their last bytes kept.
struct ChildSpec {
  std::vector<std::string> argv;  // argv[0] is the program
  bool search_path = true;        // false: argv[0] is used as the path it is
  std::optional<std::filesystem::path> cwd;
  std::optional<std::chrono::milliseconds> timeout;  // none: wait for the end
  bool own_process_group = false;  // a time-out then kills the whole group
  size_t keep_bytes = 64 * 1024;   // of each stream
};

struct ChildRun {
  enum class End { Exited, Signalled, TimedOut, SpawnFailed, Failed };
  End end = End::Failed;
  int code = 0;  // exit status, signal number, or errno for SpawnFailed and Failed
  std::string out;  // tail of standard output
  std::string err;  // tail of standard error

  bool succeeded() const { return end == End::Exited && code == 0; }
};

ChildRun run_child(const ChildSpec& spec);

}  // namespace zelk::desktop::byok
