// The road of a task through the real zelk-ipc-runner: register a repository,
// create, launch and read a squad of three, then approve one task, discard one
// and merge one (push to the bare origin, pull request on a GitHub stand-in).
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "byok/keychain.hpp"
#include "git_ops/test_host_stand_in.hpp"
#include "ipc_runner.hpp"
#include "project_world.hpp"
#include "zelk/core/sqlite.hpp"
#include "zelk/core/ulid.hpp"
#include "zelk/testing/eventually.hpp"
#include "zelk/testing/processes.hpp"

namespace zelk::test::projects {
namespace {

// A repository on main with one commit of a README and whatever the caller put there first.
void init_committed_repo(const fs::path& repo) {
  // An existing directory is fine here, so files the caller wrote first (such as a `.gitignore`)
  // are picked up by `add -A` and land in the first commit.
  fs::create_directories(repo);
  // `-b main` fixes the branch name whatever git's configured default is; the tests push `main`
  // and expect merges into it.
  git_ok(repo, {"init", "-q", "-b", "main"});
  write_file(repo / "README.md", "# tool\n");
  git_ok(repo, {"add", "-A"});
  // The commit needs a user name and email, so HOME must already point at a directory with the
  // test's `.gitconfig` when this is called.
  git_ok(repo, {"commit", "-q", "-m", "initial"});
}

using desktop::git_ops::testing::HostStandIn;

TEST(ProjectsRunner, RegisterSquadAndDisposeThroughTheRunner) {
  TempHome home("zelk-projects-runner");
  const fs::path h = home.path();
  // Identity for the commits made here and, because the runner gets the same HOME, for the merge
  // commit that approving a task creates.
  write_file(h / ".gitconfig", "[user]\n\tname = Zelk Test\n\temail = test@zelk.invalid\n");
  // A new name per run keeps this test's token apart from other keyring entries. The runner must
  // be given the same name, or it would look for the token elsewhere.
  const std::string service = "zelk-test-" + core::Ulid::generate().to_string();
  ::setenv("ZELK_TEST_KEYRING_SERVICE", service.c_str(), 1);
  ::setenv("HOME", h.c_str(), 1);  // the git runs of this test read the same config
  // Stored by the test process and read by the runner: the `Bearer ghp_runner` header checked near
  // the end shows that the token made the trip.
  ASSERT_TRUE(desktop::byok::keychain_set("git:github", "ghp_runner"));

  // The repository: fetch URL on GitHub, pushes to a bare repository on disk.
  const fs::path repo = h / "tool";
  const fs::path bare = h / "remotes" / "tool.git";
  fs::create_directories(repo);
  write_file(repo / ".gitignore", "node_modules/\n");  // tracked, without our lines: approve still works at once
  init_committed_repo(repo);
  git_ok(h, {"init", "-q", "--bare", bare.string()});
  // The fetch URL is what registration turns into provider `git_hub`, owner `acme` and repository
  // `tool`. The separate push URL below keeps pushes on disk; without it git would push to
  // github.com over SSH.
  git_ok(repo, {"remote", "add", "origin", "git@github.com:acme/tool.git"});
  git_ok(repo, {"remote", "set-url", "--push", "origin", bare.string()});
  git_ok(repo, {"push", "-q", "origin", "main"});

  HostStandIn github;
  // Answers used until `route` sets specific ones: creating a pull request succeeds, and any other
  // request gets 404.
  github.handle([](const httplib::Request& req, httplib::Response& res) {
    if (req.method == "POST" && req.target == "/repos/acme/tool/pulls") {
      res.status = 201;
      res.set_content(R"({"number":42,"html_url":"https://github.com/acme/tool/pull/42"})", "application/json");
    } else {
      res.status = 404;  // no protection rule on main
    }
  });

  auto runner = IpcRunner::spawn({.home = h,
                                  .env = {{"ZELK_TEST_ENDPOINT_GITHUB", github.base()},
                                          {"ZELK_TEST_KEYRING_SERVICE", service}}});
  ASSERT_TRUE(runner);

  auto reg = runner->call("project_register", {{"params", {{"path", repo.string()}}}});
  ASSERT_TRUE(reg.contains("ok")) << reg.dump() << runner->stderr_text();
  EXPECT_EQ(reg["ok"]["gitProvider"], json({{"kind", "git_hub"}}));
  EXPECT_EQ(reg["ok"]["gitOwner"], "acme");
  EXPECT_EQ(reg["ok"]["gitRepo"], "tool");
  const std::string project = reg["ok"]["id"];

  json tasks = json::array();
  for (const char* n : {"alpha", "beta", "gamma"}) tasks.push_back({{"name", n}, {"prompt", n}, {"provider", "claude_code"}});
  auto created = runner->call("squad_create", {{"params", {{"projectId", project}, {"name", "road"}, {"tasks", tasks}}}});
  ASSERT_TRUE(created["ok"].is_string()) << created.dump();
  const std::string squad = created["ok"];

  // The work trees exist as soon as the squad is created, before it is launched. `git_ok` output
  // carries no final newline, so four listed trees give three newlines.
  const std::string listed = git_ok(repo, {"worktree", "list"});
  EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 3) << listed;  // the main tree and three tasks

  auto launched = runner->call("squad_launch", {{"squadId", squad}});
  // `contains` has to come first: `operator[]` on a missing key inserts null, so an `err` reply
  // would otherwise look like the expected `"ok": null`.
  EXPECT_TRUE(launched.contains("ok") && launched["ok"].is_null()) << launched.dump();
  auto got = runner->call("squad_get", {{"id", squad}})["ok"];
  ASSERT_EQ(got["tasks"].size(), 3u);
  EXPECT_EQ(got["status"], "running");
  std::vector<std::string> ids, dirs;
  // Tasks come back in the order they were given, so index 0 is alpha, 1 is beta and 2 is gamma.
  // The rest of the test relies on this: 0 is approved, 1 discarded and 2 merged.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(got["tasks"][i]["position"], i);
    EXPECT_EQ(got["tasks"][i]["status"], "running");
    ids.push_back(got["tasks"][i]["id"]);
    dirs.push_back(got["tasks"][i]["worktreePath"]);
    EXPECT_NE(listed.find(dirs.back()), std::string::npos);
    // Each task commits a file with its own name, so its branch is one commit ahead of main
    // without conflicts, and `work-0` later shows which branch arrived on main.
    write_file(fs::path(dirs.back()) / ("work-" + std::to_string(i)), "done\n");
    git_ok(dirs.back(), {"add", "-A"});
    git_ok(dirs.back(), {"commit", "-q", "-m", "work"});
  }
  auto list = runner->call("squad_list")["ok"];
  ASSERT_EQ(list.size(), 1u);
  // The list gives squads with an empty `tasks` array even when they have tasks; `squad_get` is
  // the call that fills it.
  EXPECT_EQ(list[0]["tasks"], json::array());

  auto approved = runner->call("task_dispose", {{"params", {{"kind", "approve"}, {"task_id", ids[0]}}}});
  // `json` is `ordered_json` here, whose objects compare in key order, so the expected keys must
  // be written in the order the runner emits them.
  EXPECT_EQ(approved["ok"], json({{"kind", "approved"}, {"merged_into", "main"}})) << approved.dump();
  // `%P` prints the parent hashes separated by a space: two SHA-1 parents make 40 + 1 + 40 = 81
  // characters. A fast-forward would leave a commit with one parent, 40 characters.
  EXPECT_EQ(git_ok(repo, {"log", "-1", "--format=%P"}).size(), 81u) << "merge commit on main";
  EXPECT_TRUE(fs::exists(repo / "work-0"));

  // The typed confirmation is the name of the task being discarded, beta at index 1.
  auto discarded = runner->call("task_dispose",
                                {{"params", {{"kind", "discard"}, {"task_id", ids[1]}, {"typed_confirmation", "beta"}}}});
  EXPECT_EQ(discarded["ok"], json({{"kind", "discarded"}})) << discarded.dump();
  EXPECT_FALSE(fs::exists(dirs[1]));

  // The gate: a ruleset protects main although the branch is not flagged; a rejected token says so.
  auto merge = [&] {
    // Called three times on the same task: the two refusals must leave it mergeable, or the last
    // call could not succeed.
    return runner->call("task_dispose", {{"params", {{"kind", "merge"}, {"task_id", ids[2]}, {"pr_title", "Gamma"},
                                                     {"pr_body", "From zelk"}, {"override_branch_protection", false}}}});
  };
  const std::string branch_path = "/repos/acme/tool/branches/main";
  const std::string rules_path = "/repos/acme/tool/rules/branches/main";
  // The branch itself reports `protected: false`, so only the second lookup, the rules of the
  // branch, can cause this refusal.
  github.route({{branch_path, {200, R"({"name":"main","protected":false})"}},
                {rules_path, {200, R"([{"type":"pull_request","parameters":{"required_approving_review_count":2}}])"}}});
  EXPECT_EQ(merge()["err"]["message"],
            "conflict: branch `main` is protected; retry with override_branch_protection=true to bypass");
  // A 401 must surface as a token problem, naming the keyring entry and passing on the host's own
  // message, and not be taken for a missing or present protection.
  github.route({{branch_path, {401, R"({"message":"Bad credentials"})"}}});
  EXPECT_EQ(merge()["err"]["message"],
            "git host: GitHub rejected the token stored as git:github (401 Unauthorized): Bad credentials");
  const size_t gate_requests = github.requests().size();

  // A private repository on a plan without protection: nothing protects main.
  github.route({{branch_path, {200, R"({"name":"main","protected":false})"}},
                {rules_path, {403, R"({"message":"Upgrade to GitHub Pro or make this repository public to enable this feature."})"}},
                {"/repos/acme/tool/pulls", {201, R"({"number":42,"html_url":"https://github.com/acme/tool/pull/42"})"}}});
  auto merged = merge();
  EXPECT_EQ(merged["ok"], json({{"kind", "merged"},
                                {"pr", {{"number", 42}, {"url", "https://github.com/acme/tool/pull/42"}, {"source", "github"}}}}))
      << merged.dump();
  const std::string branch = got["tasks"][2]["worktreeBranch"];
  // The bare repository holds the task's branch at the same commit as its work tree, so the push
  // went to the push URL and nothing was left behind.
  EXPECT_EQ(git_ok(bare, {"rev-parse", branch}), git_ok(dirs[2], {"rev-parse", "HEAD"}));
  auto seen = github.requests();
  // Exactly three requests, in this order: branch, rules, pull request. The gate is asked again on
  // each attempt, and the pull request is opened only after it passes.
  ASSERT_EQ(seen.size(), gate_requests + 3);
  EXPECT_EQ(seen[gate_requests].target, branch_path);
  EXPECT_EQ(seen[gate_requests + 1].target, rules_path);
  EXPECT_EQ(seen[gate_requests + 2].target, "/repos/acme/tool/pulls");
  EXPECT_EQ(seen[gate_requests + 2].header("Authorization"), "Bearer ghp_runner");

  runner.reset();  // the runner exits; read what it stored
  auto db = core::SqliteDb::open((h / ".zelk" / "db.sqlite").string(), SQLITE_OPEN_READONLY);
  ASSERT_TRUE(db);
  for (int i = 0; i < 3; ++i) {
    auto st = db->prepare("SELECT kind FROM decision WHERE task_id = ?1");
    ASSERT_TRUE(st);
    ASSERT_TRUE(st->bind(1, ids[i]));
    std::vector<std::string> kinds;
    while (st->step().value_or(false)) kinds.push_back(st->column_text(0));
    const char* want[] = {"disposition_approve", "disposition_discard", "disposition_merge"};
    // Comparing whole vectors demands exactly one decision per task. For gamma this also shows
    // that the two refused merges recorded none.
    EXPECT_EQ(kinds, std::vector<std::string>{want[i]});
  }
  (void)desktop::byok::keychain_delete("git:github");
}

// A loopback port that accepts connections and never answers (a remote that hangs).
class SilentPort {
 public:
  // Nothing ever calls `accept`: the kernel completes the handshake for connections in the listen
  // backlog, so a client connects, sends its request and then waits for an answer.
  SilentPort() {
    // `SOCK_CLOEXEC` keeps the runner and git processes started by the test from inheriting the
    // listening socket.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroed, so the port is 0 and `bind` picks a free one; `getsockname` then writes the chosen
    // port back into `a`.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      // `ADD_FAILURE` because the `ASSERT_` macros return from the function, which a constructor
      // does not allow.
      ADD_FAILURE() << "silent port";
    }
    port_ = ntohs(a.sin_port);
  }
  ~SilentPort() { ::close(fd_); }
  std::string url(std::string_view path) const { return "http://127.0.0.1:" + std::to_string(port_) + "/" + std::string(path); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// git never prompts: a push to a remote that asks for a password ends with an
// error; quitting (SIGTERM) while a hook and a push run ends them, both answer,
// and the runner exits.
TEST(ProjectsRunner, PushesNeverPromptAndQuittingEndsRunningChildren) {
  TempHome home("zelk-projects-quit");
  const fs::path h = home.path();
  write_file(h / ".gitconfig", "[user]\n\tname = Zelk Test\n\temail = test@zelk.invalid\n");
  const std::string service = "zelk-test-" + core::Ulid::generate().to_string();
  ::setenv("ZELK_TEST_KEYRING_SERVICE", service.c_str(), 1);
  ::setenv("HOME", h.c_str(), 1);
  ASSERT_TRUE(desktop::byok::keychain_set("git:github", "ghp_runner"));

  HostStandIn git_host;  // wants a password for everything
  // 401 with a Basic challenge makes git look for a user name and password, the point where it
  // would normally ask on the terminal.
  git_host.handle([](const httplib::Request&, httplib::Response& res) {
    res.status = 401;
    res.set_header("WWW-Authenticate", "Basic realm=\"git\"");
  });
  HostStandIn github;
  // 404 for everything means no protection on main, so a merge gets past the gate and reaches the
  // push.
  github.handle([](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  // Declared before the runner, like the two hosts, so it is destroyed after it and the port stays
  // open while the runner may have a push waiting on it.
  SilentPort silent;

  const fs::path repo = h / "tool";
  init_committed_repo(repo);
  git_ok(repo, {"remote", "add", "origin", "git@github.com:acme/tool.git"});
  git_ok(repo, {"remote", "set-url", "--push", "origin", git_host.base() + "/acme/tool.git"});

  // git tries an askpass program before the terminal. One inherited from the developer's
  // environment could open a dialog or change the error text expected below.
  auto runner = IpcRunner::spawn({.home = h,
                                  .env = {{"ZELK_TEST_ENDPOINT_GITHUB", github.base()},
                                          {"ZELK_TEST_KEYRING_SERVICE", service}},
                                  .unset_env = {"GIT_ASKPASS", "SSH_ASKPASS"}});
  ASSERT_TRUE(runner);
  auto reg = runner->call("project_register", {{"params", {{"path", repo.string()}}}});
  ASSERT_TRUE(reg.contains("ok")) << reg.dump();
  const std::string project = reg["ok"]["id"];
  json tasks = json::array();
  for (const char* n : {"alpha", "beta"}) tasks.push_back({{"name", n}, {"prompt", n}, {"provider", "claude_code"}});
  auto created = runner->call("squad_create", {{"params", {{"projectId", project}, {"name", "road"}, {"tasks", tasks}}}});
  ASSERT_TRUE(created["ok"].is_string()) << created.dump();
  auto got = runner->call("squad_get", {{"id", created["ok"]}})["ok"];
  std::vector<std::string> ids;
  for (int i = 0; i < 2; ++i) {
    ids.push_back(got["tasks"][i]["id"]);
    const fs::path dir = got["tasks"][i]["worktreePath"].get<std::string>();
    write_file(dir / "work", "done\n");
    git_ok(dir, {"add", "-A"});
    git_ok(dir, {"commit", "-q", "-m", "work"});
  }
  // Builds only the arguments, since one merge is made with the blocking `call` and the other with
  // `send`.
  auto merge = [&](const std::string& id) {
    return json{{"params", {{"kind", "merge"}, {"task_id", id}, {"pr_title", "T"}, {"pr_body", "B"},
                            {"override_branch_protection", false}}}};
  };

  auto started = std::chrono::steady_clock::now();
  auto refused = runner->call("task_dispose", merge(ids[0]));
  // The limit is below the 15 s time-out of `call`, so a git waiting for input fails here too.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  // This is git's own wording when terminal prompts are turned off, so it shows that the push got
  // as far as needing a password.
  EXPECT_NE(refused["err"]["message"].get<std::string>().find("terminal prompts disabled"), std::string::npos)
      << refused.dump();

  // A hook that runs long and a push to a remote that never answers, then quit.
  git_ok(repo, {"remote", "set-url", "--push", "origin", silent.url("acme/tool.git")});
  {
    // The hook is written straight into the database while the runner is running; the inner scope
    // closes this connection before the hook is requested. Neither the 60 s sleep nor the 600 s
    // time-out can end within the 5 s allowed for quitting, so only the quit can end the hook.
    auto db = core::SqliteDb::open((h / ".zelk" / "db.sqlite").string(), SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec("UPDATE project SET hooks_json = "
                         "'[{\"name\":\"slow\",\"command\":\"sleep 60\",\"timeoutSeconds\":600,"
                         "\"failDisposition\":\"warn_only\"}]'"));
  }
  // `send` does not wait, so the hook and the push of the same task are in flight together.
  const auto hook = runner->send("hooks_run_post_completion", {{"taskId", ids[1]}});
  const auto push = runner->send("task_dispose", merge(ids[1]));
  // The quit must find both running: the hook's sleep and the push's git, below the runner.
  const auto running = [&](const auto& match) {
    for (pid_t p : zelk::testing::descendants(runner->pid())) {
      if (match(zelk::testing::argv_of(p))) return true;
    }
    return false;
  };
  // Substring match, because the text looked for may be part of a longer argument, such as a
  // shell's command string.
  const auto has = [](const std::vector<std::string>& args, std::string_view part) {
    return std::any_of(args.begin(), args.end(), [&](const std::string& a) { return a.find(part) != std::string::npos; });
  };
  const std::string silent_url = silent.url("acme/tool.git");
  ASSERT_TRUE(zelk::testing::eventually([&] {
    // The sleep may show up as a shell with `sleep 60` in one argument, or as `sleep` and `60` if
    // the shell replaced itself with the command.
    return running([&](const auto& args) { return has(args, "sleep 60") || args == std::vector<std::string>{"sleep", "60"}; }) &&
           running([&](const auto& args) { return has(args, silent_url) || (!args.empty() && args[0].ends_with("git") && has(args, "push")); });
  })) << "the hook and the push running";
  // A zero time-out only looks at what has arrived, so these checks do not wait for either answer.
  EXPECT_FALSE(runner->reply(hook, std::chrono::milliseconds(0))) << "the hook is still running";
  EXPECT_FALSE(runner->reply(push, std::chrono::milliseconds(0))) << "the push is still running";
  // Quit as the window's close does (the end of input would wait for both answers).
  started = std::chrono::steady_clock::now();
  ::kill(runner->pid(), SIGTERM);
  auto status = runner->wait_exit(std::chrono::seconds(5));
  EXPECT_TRUE(status.has_value()) << "the runner did not quit within 5 s";
  // `wait_exit` reports a death by signal as 128 + signal, so an unhandled SIGTERM would give 143.
  // Zero means the runner caught it and shut down in order.
  EXPECT_EQ(status.value_or(-1), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  auto hook_reply = runner->reply(hook, std::chrono::milliseconds(0));
  ASSERT_TRUE(hook_reply);
  // A hook cut short is still an `ok` reply with one entry per hook; -1 stands in place of an exit
  // code of its own. The interrupted push, in contrast, answers with `err`.
  EXPECT_EQ((*hook_reply)["ok"][0]["exitCode"], -1) << hook_reply->dump();
  auto push_reply = runner->reply(push, std::chrono::milliseconds(0));
  ASSERT_TRUE(push_reply);
  EXPECT_TRUE(push_reply->contains("err")) << push_reply->dump();
  (void)desktop::byok::keychain_delete("git:github");
}

// "Continue without telemetry" in onboarding, then a registration: nothing is queued
// (the footer counts none); after opting in the next registration is recorded.
TEST(ProjectsRunner, ADeclinedInstallQueuesNoEventsAndOptingInRecordsFromThen) {
  TempHome home("zelk-projects-consent");
  const fs::path h = home.path();
  write_file(h / ".gitconfig", "[user]\n\tname = Zelk Test\n\temail = test@zelk.invalid\n");
  ::setenv("HOME", h.c_str(), 1);
  const fs::path first = h / "first";
  const fs::path second = h / "second";
  // These repositories get no `origin`, which is why the recorded event later has `has_remote`
  // false and a null provider.
  for (const auto& repo : {first, second}) init_committed_repo(repo);

  // No analytics key: an opt-in's flush cannot send, so what is recorded stays queued to be seen.
  auto runner = IpcRunner::spawn({.home = h, .unset_env = {"ZELK_POSTHOG_KEY", "ZELK_POSTHOG_ENDPOINT"}});
  ASSERT_TRUE(runner);
  // The refusal has to come before the first registration, since that registration is the event
  // that must not be queued.
  ASSERT_EQ(runner->call("telemetry_set_opt_in", {{"optedIn", false}})["ok"], nullptr);
  auto declined = runner->call("project_register", {{"params", {{"path", first.string()}}}});
  ASSERT_TRUE(declined.contains("ok")) << declined.dump() << runner->stderr_text();
  // An event captured explicitly is dropped as well, yet the command still answers normally.
  EXPECT_EQ(runner->call("telemetry_capture", {{"event", "install_completed"}, {"properties", "{}"}})["ok"], nullptr);
  EXPECT_EQ(runner->call("telemetry_queue_size")["ok"], 0);

  ASSERT_EQ(runner->call("telemetry_set_opt_in", {{"optedIn", true}})["ok"], nullptr);
  EXPECT_EQ(runner->call("telemetry_queue_size")["ok"], 0) << "nothing from before the opt-in";
  auto registered = runner->call("project_register", {{"params", {{"path", second.string()}}}});
  ASSERT_TRUE(registered.contains("ok")) << registered.dump();
  EXPECT_EQ(runner->call("telemetry_queue_size")["ok"], 1);
  // End of input is the orderly way out: the runner finishes and exits with 0, after which its
  // database can be read.
  runner->close_stdin();
  // An empty optional never equals 0, so a runner that is still running after the time-out fails
  // this check too.
  EXPECT_EQ(runner->wait_exit(), 0);

  auto db = core::SqliteDb::open((h / ".zelk" / "db.sqlite").string(), SQLITE_OPEN_READONLY);
  ASSERT_TRUE(db);
  auto rows = db->prepare("SELECT event, properties_json FROM posthog_queue ORDER BY id");
  ASSERT_TRUE(rows) << rows.error().message;
  ASSERT_TRUE(rows->step().value_or(false));
  EXPECT_EQ(rows->column_text(0), "project_registered");
  EXPECT_EQ(json::parse(rows->column_text(1)), json({{"has_remote", false}, {"provider", nullptr}}));
  // The default is `true` here and `false` above, so a failing query counts as a failure in both
  // checks.
  EXPECT_FALSE(rows->step().value_or(true)) << "one event only";
}

}  // namespace
}  // namespace zelk::test::projects
