// Sequential zelk.get_task round trips over the real server's standard streams, one
// newline-delimited request after the other's reply, and the same client against `cat`
// (which echoes each line) in the same run, so that a busy machine shows in both figures.
// Reports percentiles and processor time; asserts nothing. A second argument names another
// server binary to measure instead (an older build, for a before-and-after figure).
#include "config/config.hpp"
#include "db/pool.hpp"
#include "embeddings/embedder.hpp"
#include "fixtures.hpp"
#include "server/handler.hpp"
#include "transport/frames.hpp"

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

// A child that answers each request line with one line, driven one request at a time.
class Client {
 public:
  Client(const std::string& binary, const std::map<std::string, std::string>& env,
         std::function<bool(int, std::string_view)> check)
      : check_(std::move(check)) {
    int to_child[2], from_child[2];
    if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) return;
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
    const int spawned = posix_spawn(&pid_, binary.c_str(), &fa, nullptr, argv_c, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    ::close(to_child[0]);
    ::close(from_child[1]);
    to_ = to_child[1];
    from_ = from_child[0];
    if (spawned != 0) pid_ = -1;
  }
  ~Client() {
    ::close(to_);
    ::close(from_);
    int status = 0;
    if (pid_ > 0) ::waitpid(pid_, &status, 0);
  }
  bool ok() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // One round trip; its time in microseconds, or nullopt when the child failed.
  std::optional<double> call(int i) {
    const std::string request = fmt::format(
        R"({{"jsonrpc":"2.0","id":{},"method":"tools/call","params":{{"name":"zelk.get_task","arguments":{{"task_id":"01HVTASK000000000000000001"}}}}}})"
        "\n",
        i);
    auto t0 = std::chrono::steady_clock::now();
    if (::write(to_, request.data(), request.size()) != static_cast<ssize_t>(request.size())) return std::nullopt;
    size_t nl;
    while ((nl = pending_.find('\n')) == std::string::npos) {
      ssize_t n = ::read(from_, buf_, sizeof buf_);
      if (n <= 0) return std::nullopt;
      pending_.append(buf_, static_cast<size_t>(n));
    }
    auto t1 = std::chrono::steady_clock::now();
    if (!check_(i, std::string_view(pending_).substr(0, nl))) {
      std::fprintf(stderr, "unexpected reply: %s\n", pending_.substr(0, nl).c_str());
      return std::nullopt;
    }
    pending_.erase(0, nl + 1);
    return std::chrono::duration<double, std::micro>(t1 - t0).count();
  }

 private:
  std::function<bool(int, std::string_view)> check_;
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  std::string pending_;
  char buf_[65536];
};

// Runs the clients in turns of a few hundred calls each, so that a machine whose load
// changes from second to second weighs on all of them alike.
std::optional<std::vector<Figures>> run_interleaved(std::vector<std::unique_ptr<Client>>& clients, int calls) {
  constexpr int kTurn = 250;
  const int warmup = std::min(500, calls);
  int id = 0;
  for (auto& c : clients)
    for (int i = 0; i < warmup; ++i)
      if (!c->call(id++)) return std::nullopt;
  std::vector<Figures> figures(clients.size());
  std::vector<CpuTime> start;
  for (auto& c : clients) start.push_back(cpu_time(c->pid()));
  for (int done = 0; done < calls; done += kTurn) {
    const int n = std::min(kTurn, calls - done);
    for (size_t k = 0; k < clients.size(); ++k) {
      for (int i = 0; i < n; ++i) {
        auto us = clients[k]->call(id++);
        if (!us) return std::nullopt;
        figures[k].us.push_back(*us);
      }
    }
  }
  for (size_t k = 0; k < clients.size(); ++k) {
    const CpuTime end = cpu_time(clients[k]->pid());
    figures[k].cpu.user = (end.user - start[k].user) * 1e6 / calls;
    figures[k].cpu.system = (end.system - start[k].system) * 1e6 / calls;
    std::sort(figures[k].us.begin(), figures[k].us.end());
  }
  return figures;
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
  std::vector<std::unique_ptr<Client>> clients;
  clients.push_back(std::make_unique<Client>("/bin/cat", std::map<std::string, std::string>{},
                                             [](int, std::string_view line) { return line.starts_with("{\"jsonrpc\""); }));
  const std::string binary = argc > 2 ? argv[2] : testing::server_binary();
  clients.push_back(std::make_unique<Client>(binary, testing::server_env(home.path(), {{"ZELK_LOG", "off"}}),
                                             [](int i, std::string_view line) {
                                               return line.starts_with(fmt::format("{{\"id\":{},", i)) &&
                                                      line.find("bench task") != std::string_view::npos;
                                             }));
  for (const auto& c : clients)
    if (!c->ok()) return 1;
  auto figures = run_interleaved(clients, calls);
  if (!figures) return std::fprintf(stderr, "a client stopped\n"), 1;
  const Figures* cat = &(*figures)[0];
  const Figures* server = &(*figures)[1];
  report("cat (baseline)", *cat, calls);
  report("zelk.get_task", *server, calls);
  // The server's own work on one message, in this process with warm caches: what is left of
  // the round trip is the pipes, the process switches and the caches gone cold meanwhile.
  {
    auto options = parse_connect_url("sqlite://" + db);
    auto pool = options ? Pool::open(*options) : std::unexpected(std::string("bad url"));
    EmbeddingsConfig embeddings{"ollama", "", "", "http://127.0.0.1:9"};
    auto embedder = embedder_from_config(embeddings);
    if (!pool || !embedder) return 1;
    auto [sender, receiver] = ConfigChannel::create(default_config());
    ServerContext ctx{*pool, *embedder, std::move(receiver), false};
    const std::string line =
        R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"zelk.get_task","arguments":{"task_id":"01HVTASK000000000000000001"}}})";
    size_t bytes = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) {
      auto message = parse_body(line);
      if (!message) return 1;
      auto request = read_request(std::move(*message), line);
      if (!request) return 1;
      auto reply = handle_request(ctx, std::move(*request));
      bytes += reply ? reply->size() : 0;
    }
    auto t1 = std::chrono::steady_clock::now();
    std::printf("zelk.get_task in process (parse, handle, write the reply text; no pipes): %.1f us per call (%zu bytes)\n",
                std::chrono::duration<double, std::micro>(t1 - t0).count() / calls, bytes / static_cast<size_t>(calls));
  }
  std::printf("zelk.get_task over cat: round trip p50 %.2fx, processor time %.2fx\n",
              server->us[server->us.size() / 2] / cat->us[cat->us.size() / 2],
              (server->cpu.user + server->cpu.system) / std::max(0.01, cat->cpu.user + cat->cpu.system));
  return 0;
}
