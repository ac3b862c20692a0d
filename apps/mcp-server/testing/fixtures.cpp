/*
 * Lets tests run the server as a real process: it builds a database from the migrations, writes a
 * configuration under a chosen home, and spawns a binary with its three standard streams on pipes.
 * Two threads per child copy its output and error streams into buffers under one mutex and signal
 * a condition variable, on which the waiting methods sleep. The exit status is collected once and
 * kept, and later calls rely on it to know that the process id is no longer theirs.
 */
#include "fixtures.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace zelk::mcp::testing {

namespace fs = std::filesystem;

void exec_sql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
    throw std::runtime_error("cannot open " + path);
  // Waits up to five seconds for a lock held by another connection, such as the running server's,
  // instead of failing at once.
  sqlite3_busy_timeout(db, 5000);
  char* err = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  std::string msg = err ? err : "";
  sqlite3_free(err);
  sqlite3_close(db);
  // Thrown only after the message is copied and the connection closed. The quoted SQL is cut to
  // 200 bytes because a whole migration may be passed in.
  if (rc != SQLITE_OK) throw std::runtime_error("sql failed: " + msg + " in: " + sql.substr(0, 200));
}

// Returns the first column of the first row. No row, a NULL value and a statement that fails to
// prepare all give an empty string.
std::string query_text(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
    throw std::runtime_error("cannot open " + path);
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* st = nullptr;
  std::string out;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
    const auto* t = sqlite3_column_text(st, 0);
    // The text belongs to the statement, so it is copied before the finalize below.
    if (t) out = reinterpret_cast<const char*>(t);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

void create_migrated_db(const std::string& path) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(ZELK_MIGRATIONS_DIR))
    if (e.path().extension() == ".sql") files.push_back(e.path());
  // Directory order is unspecified, and migrations must run in name order. The comparison is
  // textual: "0002" sorts before "0010", but "10" sorts before "2".
  std::sort(files.begin(), files.end());
  if (files.empty()) throw std::runtime_error("no migrations under " ZELK_MIGRATIONS_DIR);
  // WAL mode is recorded in the database file, so later connections use it too.
  exec_sql(path, "PRAGMA journal_mode = WAL;");
  for (const auto& f : files) {
    std::ifstream in(f);
    std::stringstream ss;
    ss << in.rdbuf();
    exec_sql(path, ss.str());
  }
}

std::string tokenizer_json_path() { return ZELK_MCP_TESTING_SOURCE_DIR "/data/tokenizer.json"; }
std::string model_path(const std::string& name) { return std::string(ZELK_MCP_TESTDATA_DIR) + "/" + name; }
std::string server_binary() { return ZELK_MCP_SERVER_BINARY; }

// The values go between TOML quotes without escaping, so they must not contain quotes or
// backslashes.
void write_config(const std::string& home, const std::string& db_path, const std::string& backend,
                  const std::string& model, const std::string& tokenizer, const std::string& ollama_url) {
  fs::create_directories(home + "/.zelk");
  std::ofstream out(home + "/.zelk/mcp.toml");
  out << "[server]\nlog_level = \"info\"\ndb_path = \"" << db_path << "\"\n\n[embeddings]\nbackend = \"" << backend
      << "\"\nmodel_path = \"" << model << "\"\ntokenizer_path = \"" << tokenizer << "\"\nollama_url = \""
      << ollama_url << "\"\n\n[features]\nsearch_decisions_local = true\n";
}

std::map<std::string, std::string> server_env(const std::string& home, std::map<std::string, std::string> extra) {
  std::map<std::string, std::string> env{{"HOME", home}, {"PATH", "/usr/bin:/bin"}};
  // Under the sanitizers the server is instrumented too and needs the same options
  // (the leak suppressions among them) as the test that starts it.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* value = std::getenv(name)) env[name] = value;
  // Applied last, so a caller can replace any default, HOME included.
  for (auto& [k, v] : extra) env[k] = v;
  return env;
}

// The length counts the bytes of the body alone: "{}" is sent with a length of 2.
std::string frame(const std::string& body) { return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body; }

Child::Child(const std::string& binary, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env) {
  int in[2], out[2], err[2];
  // With close-on-exec the child keeps only the copies made on 0, 1 and 2. If it inherited the
  // write end of its own stdin, it would never see end of file there.
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC))
    throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  std::vector<std::string> argv_s{binary};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  // These pointers refer into the strings above, which must stay unchanged until the spawn has
  // returned.
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_s;
  for (const auto& [k, v] : env) env_s.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);
  int rc = posix_spawn(&pid_, binary.c_str(), &fa, nullptr, argv.data(), envp.data());
  // The parent then closes its copies of the child's ends. While it held a write end open, the
  // pump reading that pipe would never reach end of file.
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  if (rc != 0) throw std::runtime_error("spawn failed: " + binary);
  in_fd_ = in[1];
  out_.fd = out[0];
  err_.fd = err[0];
  // Started last, because the pumps read the descriptors stored just above without taking the
  // lock.
  out_thread_ = std::thread([this] { pump(out_); });
  err_thread_ = std::thread([this] { pump(err_); });
}

// The order matters: ending the child closes its pipe ends, which lets the pumps finish, and the
// read descriptors are closed only after the threads that use them have been joined.
Child::~Child() {
  if (!status_) {
    kill();
    wait(std::chrono::seconds(5));
  }
  close_stdin();
  if (out_thread_.joinable()) out_thread_.join();
  if (err_thread_.joinable()) err_thread_.join();
  ::close(out_.fd);
  ::close(err_.fd);
}

void Child::pump(Stream& s) {
  char buf[4096];
  while (true) {
    ssize_t n = ::read(s.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // Taken after the read, so a pump blocked on a quiet pipe does not keep others from the
    // buffers.
    std::lock_guard lock(m_);
    if (n <= 0) {
      s.closed = true;
      cv_.notify_all();
      return;
    }
    s.data.append(buf, static_cast<size_t>(n));
    cv_.notify_all();
  }
}

// A pipe may accept only part of a large message, so the loop continues after the bytes taken. An
// error ends it without a report.
void Child::write(const std::string& bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(in_fd_, p, left);
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void Child::close_stdin() {
  if (in_fd_ >= 0) ::close(in_fd_);
  // Makes a second call harmless; the destructor calls this even when a test already has.
  in_fd_ = -1;
}

// Returns what has arrived when the predicate holds, the stream closes or time runs out, so
// callers must check the text. The predicate runs with the lock held and should look only at its
// argument.
std::string Child::wait_stdout(const std::function<bool(const std::string&)>& pred, std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_);
  cv_.wait_for(lock, timeout, [&] { return pred(out_.data) || out_.closed; });
  return out_.data;
}

std::string Child::wait_stderr(const std::function<bool(const std::string&)>& pred, std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_);
  cv_.wait_for(lock, timeout, [&] { return pred(err_.data) || err_.closed; });
  return err_.data;
}

std::optional<int> Child::wait(std::chrono::milliseconds timeout) {
  if (status_) return status_;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    int st = 0;
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      // A child can be reaped only once, so the status is kept for later calls. A normal exit with
      // 1 gives 1; death by SIGKILL, signal 9, gives 137.
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      // Let the pumps drain what the child wrote before it ended.
      std::unique_lock lock(m_);
      cv_.wait_for(lock, std::chrono::seconds(5), [&] { return out_.closed && err_.closed; });
      return status_;
    }
    // Tested after the poll, so a timeout of zero still checks once.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string Child::out() const {
  std::lock_guard lock(m_);
  return out_.data;
}

std::string Child::err() const {
  std::lock_guard lock(m_);
  return err_.data;
}

// Must be called while the child is running, as the memory lines are gone once it has exited. For
// "VmHWM: 5120 kB" the tag is cut off, and the conversion skips the blanks and stops at the unit,
// giving 5120.
std::optional<size_t> Child::peak_rss_kib() const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmHWM:")) return std::stoul(line.substr(6));
  return std::nullopt;
}

void Child::kill() {
  // Once the child is reaped its id may be reused, and the signal could hit an unrelated process.
  if (pid_ > 0 && !status_) ::kill(pid_, SIGKILL);
}

bool watches_file(int pid, const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  std::ostringstream inode;
  // The kernel lists watched inodes in hexadecimal. The trailing space ends the number, so inode
  // 1f does not match a line with 1f4.
  inode << "ino:" << std::hex << st.st_ino << ' ';
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fdinfo", ec)) {
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("inotify wd:") && line.find(inode.str()) != std::string::npos) return true;
    }
  }
  return false;
}

}  // namespace zelk::mcp::testing
