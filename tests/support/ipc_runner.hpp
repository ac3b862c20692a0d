#pragma once

// Drives the real desktop command table from a test through zelk-ipc-runner:
//
//   zelk::test::TempHome home;
//   auto runner = zelk::test::IpcRunner::spawn({.home = home.path()});
//   auto reply = runner->call("settings_get", {{"key", "theme"}});
//   EXPECT_EQ(reply["ok"], "\"system\"");
//
// Link the CMake target zelk::test_ipc_runner (it also builds the runner).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "zelk/testing/temp_dir.hpp"

namespace zelk::test {

using namespace std::chrono_literals;

// A fresh directory under the system's temp dir, removed with everything in it.
using TempHome = zelk::testing::TempDir;

// Path of the zelk-ipc-runner binary of this build tree.
std::filesystem::path ipc_runner_binary();

class IpcRunner {
 public:
  struct Options {
    std::filesystem::path home;                              // becomes HOME
    std::vector<std::pair<std::string, std::string>> env;    // set (or override) in the child
    std::vector<std::string> unset_env;                      // removed from the child's environment
    std::filesystem::path binary = ipc_runner_binary();
    std::filesystem::path working_dir;                       // default: inherited
  };

  // nullptr (and `error` filled) when the process cannot be started.
  static std::unique_ptr<IpcRunner> spawn(Options options, std::string* error = nullptr);

  // Closes stdin, waits up to 10 s for exit, then kills the process.
  ~IpcRunner();
  IpcRunner(const IpcRunner&) = delete;
  IpcRunner& operator=(const IpcRunner&) = delete;

  // Sends {"id":n,"cmd":cmd,"args":args} and returns n.
  int64_t send(std::string_view cmd, const nlohmann::ordered_json& args = nlohmann::ordered_json::object());
  // Sends one raw line (a newline is appended).
  void send_line(std::string_view line);

  // The reply line {"id":n,"ok":…} / {"id":n,"err":…}; nullopt on time-out.
  std::optional<nlohmann::ordered_json> reply(int64_t id, std::chrono::milliseconds timeout = 15s);
  // send + reply. On time-out returns {"timeout": true}.
  nlohmann::ordered_json call(std::string_view cmd,
                              const nlohmann::ordered_json& args = nlohmann::ordered_json::object(),
                              std::chrono::milliseconds timeout = 15s);

  // The first output line not yet taken by a wait_* call that satisfies pred.
  std::optional<nlohmann::ordered_json> wait_line(const std::function<bool(const nlohmann::ordered_json&)>& pred,
                                                  std::chrono::milliseconds timeout = 15s);
  // {"event":name,"payload":…}
  std::optional<nlohmann::ordered_json> wait_event(std::string_view name, std::chrono::milliseconds timeout = 15s);
  // {"channel":id,"message":…}
  std::optional<nlohmann::ordered_json> wait_channel(int64_t channel, std::chrono::milliseconds timeout = 15s);

  // Every output line seen so far, in order (taken or not).
  std::vector<nlohmann::ordered_json> lines() const;
  // Output lines that were not JSON (should be none).
  std::vector<std::string> garbage() const;
  std::string stderr_text() const;

  void close_stdin();
  // Exit status (or 128 + signal); nullopt while still running after `timeout`.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = 15s);
  int pid() const { return pid_; }

 private:
  IpcRunner() = default;
  void read_stdout();
  void read_stderr();

  int pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  int stderr_fd_ = -1;
  int64_t next_id_ = 1;
  std::optional<int> exit_status_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<nlohmann::ordered_json> all_;
  std::deque<std::pair<bool, nlohmann::ordered_json>> pending_;  // (taken, line)
  std::vector<std::string> garbage_;
  std::string stderr_;
  bool stdout_closed_ = false;
  std::thread stdout_reader_;
  std::thread stderr_reader_;
};

}  // namespace zelk::test
