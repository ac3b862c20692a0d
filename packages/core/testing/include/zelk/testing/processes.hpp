#pragma once
// The processes a program started, read from /proc: for a test that must see them running.

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zelk::testing {

// The direct children of `pid` (of all its threads); none once it has gone.
inline std::vector<pid_t> child_pids(pid_t pid) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / "children");
    for (pid_t child; in >> child;) found.push_back(child);
  }
  return found;
}

// Every process below `pid`: its children, theirs, and so on.
inline std::vector<pid_t> descendants(pid_t pid) {
  std::vector<pid_t> all = child_pids(pid);
  for (size_t i = 0; i < all.size(); ++i) {
    const auto below = child_pids(all[i]);
    all.insert(all.end(), below.begin(), below.end());
  }
  return all;
}

// The command line of `pid`, one entry per argument; empty once it has gone.
inline std::vector<std::string> argv_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::vector<std::string> args;
  for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
  return args;
}

}  // namespace zelk::testing
