/*
 * Runs git as a child process and boots the application inside the test process against a
 * throwaway home directory. The World constructor points HOME at that directory before booting, so
 * child git processes and the application both work inside it. Commands then travel through the
 * command table as JSON text, and each outcome comes back wrapped under "ok" or "err".
 * Repositories are built with real git calls, registered through the same commands, and the
 * database can be queried directly to check what was stored. Telemetry events land in a recorder
 * that the tests can read.
 */
#include "project_world.hpp"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "commands/git.hpp"
#include "commands/project.hpp"
#include "commands/squad.hpp"
#include "commands/task.hpp"
#include "db/db_pool.hpp"
#include "state/boot.hpp"
#include "state/runtime.hpp"
#include "zelk/core/ulid.hpp"

extern char** environ;

namespace zelk::test::projects {

// Both pipes are close-on-exec, and the dup2 copies on descriptors 1 and 2 are what the child
// keeps. If a pipe can't be made, the default GitRun with status -1 comes back.
GitRun git(const fs::path& dir, const std::vector<std::string>& args) {
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  std::vector<std::string> store{"git"};
  store.insert(store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : store) argv.push_back(s.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, "git", &fa, nullptr, argv.data(), environ);
  // The parent must drop its own write ends before reading: while it held them, the pipes would
  // never report end of file and the loop below would not finish.
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  ::close(err[1]);
  GitRun r;
  if (rc == 0) {
    // Both pipes are drained together, because a child blocked on a full stderr pipe would never
    // finish the stdout that the parent was waiting for.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    char buf[4096];
    while (open > 0 && ::poll(fds, 2, -1) > 0) {
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || !fds[i].revents) continue;
        ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
        if (n <= 0) {
          // poll skips entries with a negative descriptor, so a finished pipe stops waking the
          // loop while the other is still read.
          fds[i].fd = -1;
          --open;
        } else {
          (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
        }
      }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal gives -1, the same status as a git that could not be started.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ::close(out[0]);
  ::close(err[0]);
  return r;
}

std::string git_ok(const fs::path& dir, const std::vector<std::string>& args) {
  auto r = git(dir, args);
  std::string joined;
  for (const auto& a : args) joined += " " + a;
  // An EXPECT, so the caller carries on after a failure and gets whatever git printed.
  EXPECT_EQ(r.status, 0) << "git" << joined << " in " << dir << ": " << r.err;
  while (!r.out.empty() && (r.out.back() == '\n' || r.out.back() == '\r')) r.out.pop_back();
  return r.out;
}

void RecordingTelemetry::enqueue(std::string_view event, const nlohmann::json& properties) {
  std::lock_guard lock(mu_);
  events_.push_back({std::string(event), properties});
}

std::vector<Event> RecordingTelemetry::events() const {
  std::lock_guard lock(mu_);
  return events_;
}

std::vector<Event> RecordingTelemetry::named(std::string_view name) const {
  std::vector<Event> out;
  // events() takes the lock itself and returns a copy. Holding mu_ here as well would deadlock,
  // since std::mutex is not recursive.
  for (auto& e : events()) {
    if (e.name == name) out.push_back(e);
  }
  return out;
}

World::World() {
  ::setenv("HOME", home_.c_str(), 1);
  keyring_service_ = "zelk-test-" + core::Ulid::generate().to_string();
  ::setenv("ZELK_TEST_KEYRING_SERVICE", keyring_service_.c_str(), 1);
  // Commits need an identity; git finds this one through HOME.
  write_file(home_ / ".gitconfig",
             "[user]\n\tname = Zelk Test\n\temail = test@zelk.invalid\n[init]\n\tdefaultBranch = main\n"
             "[advice]\n\tdetachedHead = false\n");

  fs::create_directories(home_ / ".zelk");
  telemetry_ = std::make_shared<RecordingTelemetry>();
  // The factory captures a shared pointer to the recorder, so telemetry() reads the very object
  // that the booted state writes to.
  auto t = telemetry_;
  auto booted = desktop::boot_app_state(desktop::BootOptions{
      .db_path = home_ / ".zelk" / "db.sqlite",
      .make_telemetry = [t](const std::shared_ptr<desktop::db::DbPool>&) -> std::shared_ptr<desktop::TelemetrySink> {
        return t;
      },
      .command_threads = 2});
  if (!booted) {
    ADD_FAILURE() << booted.error().message;
    return;
  }
  state_ = *booted;
  desktop::register_project_commands(table_);
  desktop::register_squad_commands(table_);
  desktop::register_task_commands(table_);
  desktop::register_git_commands(table_);
}

World::~World() {
  // The runtime is shut down while the state it belongs to still exists. The null check covers a
  // failed boot, which leaves state_ empty.
  if (state_ && state_->runtime) state_->runtime->shutdown();
  state_.reset();
}

json World::call(std::string_view command, const json& args) {
  auto outcome = table_.call(*state_, command, args.dump(), nullptr);
  json reply;
  if (outcome) {
    reply["ok"] = *outcome;
  } else {
    reply["err"] = outcome.error().to_json();
  }
  return reply;
}

json World::ok(std::string_view command, const json& args) {
  auto reply = call(command, args);
  EXPECT_TRUE(reply.contains("ok")) << command << " " << args.dump() << " → " << reply.dump();
  return reply.contains("ok") ? reply["ok"] : json();
}

fs::path World::make_repo(const std::string& name, const RepoOptions& options) {
  const fs::path dir = home_ / name;
  fs::create_directories(dir);
  git_ok(dir, {"init", "-q", "-b", options.branch});
  write_file(dir / "README.md", "# " + name + "\n\nfirst line\nsecond line\n");
  git_ok(dir, {"add", "README.md"});
  git_ok(dir, {"commit", "-q", "-m", "initial"});
  if (options.with_origin) {
    const fs::path bare = origin_of(name);
    fs::create_directories(bare.parent_path());
    git_ok(home_, {"init", "-q", "--bare", bare.string()});
    // With an origin_url, origin fetches from that address but pushes to the bare repository, so
    // tests can show a hosted remote to the application without touching the network.
    git_ok(dir, {"remote", "add", "origin", options.origin_url.value_or(bare.string())});
    if (options.origin_url) git_ok(dir, {"remote", "set-url", "--push", "origin", bare.string()});
    git_ok(dir, {"push", "-q", "origin", options.branch});
  }
  return dir;
}

std::string World::register_repo(const std::string& name, const RepoOptions& options) {
  const fs::path dir = make_repo(name, options);
  auto project = ok("project_register", {{"params", {{"path", dir.string()}}}});
  return project.value("id", "");
}

std::string World::create_squad(const std::string& project_id, const std::vector<std::string>& task_names) {
  json tasks = json::array();
  for (const auto& n : task_names) tasks.push_back({{"name", n}, {"prompt", "do " + n}, {"provider", "claude_code"}});
  auto id = ok("squad_create", {{"params", {{"projectId", project_id}, {"name", "squad"}, {"tasks", tasks}}}});
  return id.is_string() ? id.get<std::string>() : "";
}

std::optional<std::string> World::scalar(const std::string& sql) {
  auto row = state_->db->query_optional(sql);
  // A failed query, an empty result and a NULL value all come back as nullopt.
  if (!row || !*row || (*row)->is_null(0)) return std::nullopt;
  if (auto t = (*row)->text(0)) return *t;
  if (auto i = (*row)->int64(0)) return std::to_string(*i);
  return std::nullopt;
}

// A failed query or a value that is not an integer gives -1, which cannot be mistaken for a count
// of 0.
int64_t World::count(const std::string& sql) {
  auto row = state_->db->query_one(sql);
  if (!row) return -1;
  return row->int64(0).value_or(-1);
}

}  // namespace zelk::test::projects
