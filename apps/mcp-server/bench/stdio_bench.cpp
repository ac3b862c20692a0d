// Sequential zelk.get_task round trips over the real server's standard streams, one
// newline-delimited request after the other's reply, and the same client against `cat`
// (which echoes each line) in the same run, so that a busy machine shows in both figures.
// Reports percentiles and processor time; asserts nothing. A second argument names another
// server binary to measure instead (an older build, for a before-and-after figure).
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
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace zelk::mcp;

namespace {

struct CpuTime {
  double user = 0, system = 0;  // seconds
};

// The process's user and system time so far, from /proc (clock ticks).
CpuTime cpu_time(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::string field;
  CpuTime t;
  const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) t.user = std::stod(field) / tick;
    if (i == 15) t.system = std::stod(field) / tick;
  }
  return t;
}

struct Figures {
  std::vector<double> us;  // sorted round trips
  CpuTime cpu;             // per call, in microseconds
};

// Runs `calls` round trips (after a warm-up) against a child that answers each request
// line with one line; `check` sees every reply line.
std::optional<Figures> run_client(const std::string& binary, const std::map<std::string, std::string>& env, int calls,
                                  const std::function<bool(int, std::string_view)>& check) {
  const int warmup = std::min(500, calls);
  int to_child[2], from_child[2];
  if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&fa, from_child[1], 1);
  std::vector<std::string> env_s;
  for (const auto& [k, v] : env) env_s.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string arg0 = binary;
  char* argv_c[] = {arg0.data(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, binary.c_str(), &fa, nullptr, argv_c, envp.data());
  posix_spawn_file_actions_destroy(&fa);
  ::close(to_child[0]);
  ::close(from_child[1]);
  if (spawned != 0) return std::nullopt;

  Figures f;
  f.us.reserve(static_cast<size_t>(calls));
  CpuTime start = cpu_time(pid);
  std::string pending;
  char buf[65536];
  bool ok = true;
  for (int i = 0; ok && i < warmup + calls; ++i) {
    const std::string request = fmt::format(
        R"({{"jsonrpc":"2.0","id":{},"method":"tools/call","params":{{"name":"zelk.get_task","arguments":{{"task_id":"01HVTASK000000000000000001"}}}}}})"
        "\n",
        i);
    auto t0 = std::chrono::steady_clock::now();
    if (::write(to_child[1], request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
      ok = false;
      break;
    }
    size_t nl;
    while ((nl = pending.find('\n')) == std::string::npos) {
      ssize_t n = ::read(from_child[0], buf, sizeof buf);
      if (n <= 0) {
        std::fprintf(stderr, "%s stopped at call %d\n", binary.c_str(), i);
        ok = false;
        break;
      }
      pending.append(buf, static_cast<size_t>(n));
    }
    if (!ok) break;
    auto t1 = std::chrono::steady_clock::now();
    if (!check(i, std::string_view(pending).substr(0, nl))) {
      std::fprintf(stderr, "unexpected reply: %s\n", pending.substr(0, nl).c_str());
      ok = false;
      break;
    }
    pending.erase(0, nl + 1);
    if (i >= warmup) f.us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    if (i + 1 == warmup) start = cpu_time(pid);
  }
  const CpuTime end = cpu_time(pid);
  ::close(to_child[1]);
  ::close(from_child[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!ok) return std::nullopt;
  f.cpu.user = (end.user - start.user) * 1e6 / calls;
  f.cpu.system = (end.system - start.system) * 1e6 / calls;
  std::sort(f.us.begin(), f.us.end());
  return f;
}

void report(const char* what, const Figures& f, int calls) {
  auto pct = [&](double p) {
    return f.us[std::min(f.us.size() - 1, static_cast<size_t>(p * static_cast<double>(f.us.size())))];
  };
  std::printf("%s round trip over stdio, %d sequential calls: p50 %.1f us, p90 %.1f us, p99 %.1f us, min %.1f us; "
              "processor time %.1f us per call (user %.1f, system %.1f)\n",
              what, calls, pct(0.5), pct(0.9), pct(0.99), f.us.front(), f.cpu.user + f.cpu.system, f.cpu.user,
              f.cpu.system);
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 5000;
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

  // The floor: the same client and pipes with a process that only copies the line back.
  auto cat = run_client("/bin/cat", {}, calls, [](int, std::string_view line) { return line.starts_with("{\"jsonrpc\""); });
  if (!cat) return 1;
  const std::string binary = argc > 2 ? argv[2] : testing::server_binary();
  auto server = run_client(binary, testing::server_env(home.path(), {{"ZELK_LOG", "off"}}), calls,
                           [](int i, std::string_view line) {
                             return line.starts_with(fmt::format("{{\"id\":{},", i)) &&
                                    line.find("bench task") != std::string_view::npos;
                           });
  if (!server) return 1;
  report("cat (baseline)", *cat, calls);
  report("zelk.get_task", *server, calls);
  std::printf("zelk.get_task over cat: round trip p50 %.2fx, processor time %.2fx\n",
              server->us[server->us.size() / 2] / cat->us[cat->us.size() / 2],
              (server->cpu.user + server->cpu.system) / std::max(0.01, cat->cpu.user + cat->cpu.system));
  return 0;
}
