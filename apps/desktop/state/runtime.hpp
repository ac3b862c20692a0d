#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/thread_pool.hpp>

namespace zelk::desktop {

// The desktop's asynchronous runtime: a pool that runs every command call as a job
// of its own, and a small pool for long-lived loops and their timers (sync tick,
// stream forwarders, child watchers). Jobs may block (SQLite, libgit2, children).
class Runtime {
 public:
  // 0 threads: twice the cores, at least 8.
  explicit Runtime(std::size_t command_threads = 0, std::size_t background_threads = 2);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::any_io_executor commands();
  boost::asio::any_io_executor background();

  // Posts a job; an exception escaping it is logged and swallowed.
  void spawn(std::function<void()> job);
  void spawn_background(std::function<void()> job);

  // Waits for queued command jobs to finish, then stops the background pool
  // (its loops and timers); afterwards no job runs. Hosts call it before they drop
  // the state; never from a job.
  void shutdown();

 private:
  std::unique_ptr<boost::asio::thread_pool> commands_;
  std::unique_ptr<boost::asio::thread_pool> background_;
};

}  // namespace zelk::desktop
