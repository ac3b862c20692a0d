#pragma once

#include <spawn.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::desktop::platform {

// Variables that never reach a child process (the MCP server, git, hooks, agent
// tools): the cloud session token and the analytics key.
inline constexpr std::string_view kWithheldFromChildren[] = {"ZELK_CLOUD_SESSION_TOKEN", "ZELK_POSTHOG_KEY"};

// The environment for a child process: a snapshot of this process's
// environment without the withheld variables. Agent adapters add their own
// entries with set(); envp() is ready for execve/posix_spawn.
class ChildEnv {
 public:
  ChildEnv();

  void set(std::string_view name, std::string_view value);
  void unset(std::string_view name);
  std::optional<std::string_view> get(std::string_view name) const;

  const std::vector<std::string>& entries() const { return entries_; }  // "NAME=value"
  char* const* envp();  // valid until the next set/unset

 private:
  std::vector<std::string> entries_;
  std::vector<char*> ptrs_;
};

// Spawn attributes for a child process: no blocked signals and default handlers
// for the ones this process may ignore or catch (SIGPIPE above all, which a
// child must not inherit as ignored), optionally in a process group or a session
// (no controlling terminal, and a group of its own) of its own.
class ChildSpawnAttr {
 public:
  enum class Session { Inherit, OwnGroup, Own };
  explicit ChildSpawnAttr(Session session = Session::Inherit);
  ~ChildSpawnAttr();
  ChildSpawnAttr(const ChildSpawnAttr&) = delete;
  ChildSpawnAttr& operator=(const ChildSpawnAttr&) = delete;
  const posix_spawnattr_t* get() const { return &attr_; }
  bool ok() const { return ok_; }  // every attribute call succeeded

 private:
  posix_spawnattr_t attr_;
  bool inited_ = false;
  bool ok_ = false;
};

// Convenience for callers that only need the entries.
std::vector<std::string> child_environment();

}  // namespace zelk::desktop::platform
