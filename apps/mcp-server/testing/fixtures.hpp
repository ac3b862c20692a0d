#pragma once
// Test fixtures: temporary folders, databases built from the desktop's migrations,
// generated model files, and the server binary driven over pipes.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "zelk/testing/temp_dir.hpp"

namespace zelk::mcp::testing {

// The shared temporary directory, with the path as text.
class TempDir {
 public:
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  zelk::testing::TempDir dir_{"zelk-mcp-test"};
  std::string path_ = dir_.path().string();
};

// Applies apps/desktop/migrations/*.sql in order to a new database file (WAL).
void create_migrated_db(const std::string& path);
// Runs SQL against a database file (test set-up); throws on failure.
void exec_sql(const std::string& path, const std::string& sql);
// First column of the first row as text ("" when none).
std::string query_text(const std::string& path, const std::string& sql);

std::string tokenizer_json_path();  // the test vocabulary's tokenizer.json
std::string model_path(const std::string& name = "tiny_bert.onnx");
std::string server_binary();

// Writes ~/.zelk/mcp.toml under `home`.
void write_config(const std::string& home, const std::string& db_path, const std::string& backend,
                  const std::string& model, const std::string& tokenizer,
                  const std::string& ollama_url = "http://127.0.0.1:9");

// A child process with piped standard streams.
class Child {
 public:
  Child(const std::string& binary, const std::vector<std::string>& args, const std::map<std::string, std::string>& env);
  ~Child();
  void write(const std::string& bytes);
  void close_stdin();
  // Waits until stdout holds at least `n` bytes or `pred` holds; returns the bytes so far.
  std::string wait_stdout(const std::function<bool(const std::string&)>& pred,
                          std::chrono::milliseconds timeout = std::chrono::seconds(20));
  std::string wait_stderr(const std::function<bool(const std::string&)>& pred,
                          std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Exit status, or nullopt when the child is still running after the timeout.
  std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  std::string out() const;
  std::string err() const;
  void kill();
  // The child's peak resident set so far (VmHWM), in KiB; nullopt once it has ended.
  std::optional<size_t> peak_rss_kib() const;
  int pid() const { return pid_; }

 private:
  struct Stream {
    int fd = -1;
    std::string data;
    bool closed = false;
  };
  void pump(Stream& s);
  int pid_ = -1;
  int in_fd_ = -1;
  Stream out_, err_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::thread out_thread_, err_thread_;
  std::optional<int> status_;
};

// Environment for the server: HOME, no inherited log filter unless given.
std::map<std::string, std::string> server_env(const std::string& home,
                                              std::map<std::string, std::string> extra = {});

// One Content-Length frame.
std::string frame(const std::string& body);

// Whether process `pid` holds an inotify watch on the file at `path` (an fdinfo of its lists
// the file's inode): a file watcher is in place before any event has reached it.
bool watches_file(int pid, const std::string& path);

}  // namespace zelk::mcp::testing
