// Sequential zelk.get_task round trips over the real server's standard streams, one
// newline-delimited request after the other's reply. Reports the percentiles; asserts nothing.
#include "fixtures.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

using namespace zelk::mcp;

namespace {

// The process's user and system time so far (clock ticks), in seconds.
double cpu_seconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i)
    if (i == 14 || i == 15) ticks += std::stod(field);
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 5000;
  const int warmup = std::min(500, calls);
  testing::TempDir home;
  const std::string db = home.path() + "/.zelk/db.sqlite";
  std::filesystem::create_directories(home.path() + "/.zelk");
  testing::create_migrated_db(db);
  testing::write_config(home.path(), "~/.zelk/db.sqlite", "onnx", testing::model_path(), testing::tokenizer_json_path());
  testing::exec_sql(db,
                    "INSERT INTO project (id, name, path, created_at, updated_at) VALUES ('01HVPR0JECT000000000000001', "
                    "'p', '/p', 1, 1);"
                    "INSERT INTO squad (id, project_id, name, status, source_branch, created_at) VALUES "
                    "('01HVSQVAD00000000000000001', '01HVPR0JECT000000000000001', 's', 'running', 'main', 1);"
                    "INSERT INTO task (id, squad_id, name, prompt, provider, worktree_path, worktree_branch, status, "
                    "position, kanban_column, created_at, updated_at) VALUES ('01HVTASK000000000000000001', "
                    "'01HVSQVAD00000000000000001', 'bench task', 'measure the round trip', 'claude_code', '/w/1', "
                    "'zelk/1', 'running', 0, 'running', 1, 1);");
  // A bare client: the reply is read straight from the pipe, with nothing in between.
  int to_server[2], from_server[2];
  if (::pipe2(to_server, O_CLOEXEC) != 0 || ::pipe2(from_server, O_CLOEXEC) != 0) return 1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, to_server[0], 0);
  posix_spawn_file_actions_adddup2(&fa, from_server[1], 1);
  const std::string binary = testing::server_binary();
  std::vector<std::string> env_s;
  for (const auto& [k, v] : testing::server_env(home.path(), {{"ZELK_LOG", "off"}})) env_s.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string arg0 = binary;
  char* argv_c[] = {arg0.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, binary.c_str(), &fa, nullptr, argv_c, envp.data()) != 0) return 1;
  posix_spawn_file_actions_destroy(&fa);
  ::close(to_server[0]);
  ::close(from_server[1]);

  std::vector<double> us;
  us.reserve(static_cast<size_t>(calls));
  double cpu_start = cpu_seconds(pid);
  std::string pending;
  char buf[65536];
  for (int i = 0; i < warmup + calls; ++i) {
    const std::string request = fmt::format(
        R"({{"jsonrpc":"2.0","id":{},"method":"tools/call","params":{{"name":"zelk.get_task","arguments":{{"task_id":"01HVTASK000000000000000001"}}}}}})"
        "\n",
        i);
    auto t0 = std::chrono::steady_clock::now();
    if (::write(to_server[1], request.data(), request.size()) != static_cast<ssize_t>(request.size())) return 1;
    size_t nl;
    while ((nl = pending.find('\n')) == std::string::npos) {
      ssize_t n = ::read(from_server[0], buf, sizeof buf);
      if (n <= 0) return std::fprintf(stderr, "the server stopped at call %d\n", i), 1;
      pending.append(buf, static_cast<size_t>(n));
    }
    auto t1 = std::chrono::steady_clock::now();
    const std::string head = fmt::format("{{\"id\":{},", i);
    if (pending.compare(0, head.size(), head) != 0 || pending.find("bench task") > nl)
      return std::fprintf(stderr, "unexpected reply: %s\n", pending.substr(0, nl).c_str()), 1;
    pending.erase(0, nl + 1);
    if (i >= warmup) us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    if (i + 1 == warmup) cpu_start = cpu_seconds(pid);
  }
  const double cpu_end = cpu_seconds(pid);
  ::close(to_server[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  const double cpu_us = (cpu_end - cpu_start) * 1e6 / calls;
  std::sort(us.begin(), us.end());
  auto pct = [&](double p) { return us[std::min(us.size() - 1, static_cast<size_t>(p * static_cast<double>(us.size())))]; };
  std::printf("zelk.get_task round trip over stdio, %d sequential calls: p50 %.1f us, p90 %.1f us, p99 %.1f us, "
              "min %.1f us; server processor time %.1f us per call\n",
              calls, pct(0.5), pct(0.9), pct(0.99), us.front(), cpu_us);
  return 0;
}
