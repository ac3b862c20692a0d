#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "state/agent_registry.hpp"
#include "state/telemetry_sink.hpp"
#include "zelk/core/ulid.hpp"

namespace zelk::desktop {

namespace db {
class DbPool;
}
namespace pty {
// The broadcast of one task's output chunks; defined by the output-stream subsystem.
class TaskStream;
}  // namespace pty

// Stops a running task's job.
class AbortHandle {
 public:
  virtual ~AbortHandle() = default;
  virtual void abort() = 0;
};

// A task's active child process.
class ChildProcessEntry {
 public:
  virtual ~ChildProcessEntry() = default;
  virtual int pid() const = 0;
  // false when the process is gone.
  virtual bool signal(int signo) = 0;
};

// A map keyed by task id (compared by its 128-bit value) behind its own lock.
template <class V>
class TaskMap {
 public:
  using Map = std::map<core::Ulid, V>;

  // Runs f(map) under the lock and returns what f returns.
  template <class F>
  decltype(auto) with(F&& f) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(map_);
  }

 private:
  std::mutex mutex_;
  Map map_;
};

// Per-task runtime handles. Lock order: `running` before `children`, never the
// other way round; with_running_then_children is the one way to hold both.
struct TaskSupervisor {
  std::shared_ptr<db::DbPool> db;
  std::shared_ptr<const AgentRegistry> agents;
  std::shared_ptr<TelemetrySink> telemetry;

  TaskMap<std::shared_ptr<pty::TaskStream>> streams;
  TaskMap<std::shared_ptr<AbortHandle>> running;
  TaskMap<std::shared_ptr<ChildProcessEntry>> children;

  template <class F>
  decltype(auto) with_running_then_children(F&& f) {
    return running.with([&](auto& r) -> decltype(auto) {
      return children.with([&](auto& c) -> decltype(auto) { return std::forward<F>(f)(r, c); });
    });
  }
};

}  // namespace zelk::desktop
