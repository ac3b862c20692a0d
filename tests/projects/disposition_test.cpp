// task_dispose (approve, discard, merge) and git_open_pr on real repositories
// with a bare origin, and a loopback stand-in of GitHub's REST API.
#include <cstdlib>
#include <map>

#include <gtest/gtest.h>

#include "byok/keychain.hpp"
#include "git_ops/test_host_stand_in.hpp"
#include "project_world.hpp"

namespace zelk::test::projects {
namespace {

using desktop::git_ops::testing::Answer;
using desktop::git_ops::testing::HostStandIn;

// The cast to unsigned char is needed because tolower is undefined for negative char values.
std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A registered GitHub project (pushes go to its bare origin) with one squad
// whose every task committed a file of its own on its branch.
struct Fixture {
  World w;
  HostStandIn github;
  std::string project;
  std::string squad;
  // A snapshot taken at creation: ids, branches and paths stay readable after a task is disposed
  // of, while status() asks the database again.
  json tasks;
  fs::path repo;

  explicit Fixture(int n = 3) {
    ::setenv("ZELK_TEST_ENDPOINT_GITHUB", github.base().c_str(), 1);
    project = w.register_repo("repo", {.origin_url = "https://github.com/acme/tool.git"});
    repo = w.home() / "repo";
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) names.push_back("task " + std::to_string(i));
    squad = w.create_squad(project, names);
    tasks = w.ok("squad_get", {{"id", squad}})["tasks"];
    for (int i = 0; i < n; ++i) {
      const fs::path dir = worktree(i);
      // Each task adds a differently named file, t0.txt, t1.txt and so on, so the branches do not
      // conflict with one another or with main.
      write_file(dir / ("t" + std::to_string(i) + ".txt"), "work " + std::to_string(i) + "\n");
      git_ok(dir, {"add", "-A"});
      git_ok(dir, {"commit", "-q", "-m", "task " + std::to_string(i)});
    }
  }
  // Runs even when an ASSERT leaves the test early, so a stored token does not reach the next
  // test. The result is dropped because many tests store none.
  ~Fixture() { (void)desktop::byok::keychain_delete("git:github"); }

  std::string id(int i) const { return tasks[i]["id"]; }
  std::string branch(int i) const { return tasks[i]["worktreeBranch"]; }
  fs::path worktree(int i) const { return tasks[i]["worktreePath"].get<std::string>(); }
  // Joins both columns into one value, such as "approved/done", so a single comparison catches one
  // changing without the other.
  std::string status(int i) { return w.scalar("SELECT status || '/' || kanban_column FROM task WHERE id = '" + id(i) + "'").value_or(""); }
  // Listing a branch that does not exist still succeeds with empty output, so emptiness is the
  // test and not the exit code.
  bool has_branch(int i) { return !git_ok(repo, {"branch", "--list", branch(i)}).empty(); }
  json dispose(const json& params) { return w.call("task_dispose", {{"params", params}}); }
  json approve(const std::string& task) { return dispose({{"kind", "approve"}, {"task_id", task}}); }
};

TEST(Disposition, ApproveMergesIntoTheSourceBranchAndCleansUp) {
  Fixture f;
  write_file(f.repo / "scratch.log", "untracked files do not block an approve\n");
  // The id is sent in lower case although it is stored in upper case; the decision row checked
  // below must hold the stored form.
  auto r = f.approve(lower(f.id(0)));
  ASSERT_TRUE(r.contains("ok")) << r.dump();
  EXPECT_EQ(r["ok"], json({{"kind", "approved"}, {"merged_into", "main"}}));

  EXPECT_EQ(git_ok(f.repo, {"symbolic-ref", "--short", "HEAD"}), "main");
  // The line holds the commit and its parents. Two parents give three 40-character hashes and two
  // spaces, 122 in all; a fast-forwarded commit with one parent would give 81.
  EXPECT_EQ(git_ok(f.repo, {"rev-list", "--parents", "-n1", "HEAD"}).size(), 3u * 40 + 2) << "a merge commit";
  EXPECT_EQ(git_ok(f.repo, {"log", "-1", "--format=%B"}),
            "Merge task `task 0` from squad `squad` (zelk)\n\nSource branch: main\nWorktree branch: " + f.branch(0));
  EXPECT_EQ(read_file(f.repo / "t0.txt"), "work 0\n");
  EXPECT_FALSE(fs::exists(f.worktree(0)));
  // Git keeps its own record of worktrees, so deleting the directory alone would still leave an
  // entry here.
  EXPECT_EQ(git_ok(f.repo, {"worktree", "list"}).find(f.worktree(0).string()), std::string::npos);
  EXPECT_FALSE(f.has_branch(0));
  EXPECT_EQ(f.status(0), "approved/done");
  // The other tasks keep their own worktrees and branches.
  EXPECT_TRUE(fs::exists(f.worktree(1) / "t1.txt"));
  EXPECT_TRUE(f.has_branch(1));
  EXPECT_EQ(f.status(1), "pending/pending");

  EXPECT_EQ(f.w.scalar("SELECT task_id || '|' || project_id || '|' || kind || '|' || summary || '|' || rationale || '|' || "
                       "COALESCE(files_referenced, 'null') FROM decision"),
            f.id(0) + "|" + f.project + "|disposition_approve|task disposition: disposition_approve|merged " +
                f.branch(0) + " into main|null");
  auto events = f.w.telemetry().named("task_disposed");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].properties, nlohmann::json({{"disposition", "approve"}}));

  // A second approve fails at the merge (the branch is gone); the task stays approved.
  auto again = f.approve(f.id(0));
  EXPECT_EQ(again["err"]["kind"], "internal");
  EXPECT_TRUE(again["err"]["message"].get<std::string>().starts_with("internal: git merge --no-ff " + f.branch(0) +
                                                                      " -m Merge task `task 0`"))
      << again.dump();
  EXPECT_EQ(f.status(0), "approved/done");
  // The failed merge must leave no half-finished state; untracked files are left out because
  // scratch.log is still there.
  EXPECT_EQ(git_ok(f.repo, {"status", "--porcelain", "--untracked-files=no"}), "");
  // Only the first approve wrote a decision: the failed one adds no row.
  EXPECT_EQ(f.w.count("SELECT COUNT(*) FROM decision"), 1);
}

// Uncommitted work blocks an approve on either side. In the project, edits to tracked files and
// staged files count. In the task worktree an untracked file counts as well, because a successful
// approve deletes that directory and the file would go with it.
TEST(Disposition, ApproveRefusesWhatWouldLoseWork) {
  Fixture f(1);
  // Main must still point here after each refusal, which shows that the check comes before the
  // merge.
  const std::string tip = git_ok(f.repo, {"rev-parse", "main"});
  struct Case {
    // dirty creates the state that must be refused, and clean undoes exactly that state so the
    // next case starts from a committed tree.
    std::function<void()> dirty, clean;
    std::string message;
  };
  const Case cases[] = {
      {[&] { write_file(f.repo / "README.md", "changed\n"); },
       [&] { git_ok(f.repo, {"checkout", "--", "README.md"}); },
       "conflict: project has uncommitted changes; commit or stash before approving the task"},
      {[&] { write_file(f.repo / ".gitignore", "staged\n"), git_ok(f.repo, {"add", ".gitignore"}); },
       [&] { git_ok(f.repo, {"reset", "-q", "--hard"}); },
       "conflict: project has uncommitted changes; commit or stash before approving the task"},
      {[&] { write_file(f.worktree(0) / "new-file.txt", "never committed\n"); },
       [&] { fs::remove(f.worktree(0) / "new-file.txt"); },
       "conflict: task worktree has uncommitted changes; commit them before approving the task"},
      {[&] { write_file(f.worktree(0) / "t0.txt", "edited\n"); },
       [&] { git_ok(f.worktree(0), {"checkout", "--", "t0.txt"}); },
       "conflict: task worktree has uncommitted changes; commit them before approving the task"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    c.dirty();
    auto r = f.approve(f.id(0));
    EXPECT_EQ(r["err"]["message"], c.message) << r.dump();
    EXPECT_EQ(git_ok(f.repo, {"rev-parse", "main"}), tip);
    EXPECT_TRUE(fs::exists(f.worktree(0)));
    EXPECT_TRUE(f.has_branch(0));
    // Without this step the leftovers would add up: a dirty project could hide the worktree
    // message of a later case, and the final approve would fail.
    c.clean();
  }
  EXPECT_EQ(f.status(0), "pending/pending");
  // The same task is accepted once everything is committed, so the refusals came from the dirty
  // files alone.
  EXPECT_TRUE(f.approve(f.id(0)).contains("ok"));
}

// Both sides change README.md after the branch point, so git cannot merge them. The approve must
// back out completely: no merge in progress, no conflict markers, main unmoved, and the task still
// pending with its worktree for another try.
TEST(Disposition, ConflictingApproveLeavesTheRepositoryClean) {
  Fixture f(1);
  write_file(f.worktree(0) / "README.md", "task version\n");
  git_ok(f.worktree(0), {"commit", "-q", "-am", "task edits README"});
  write_file(f.repo / "README.md", "main version\n");
  git_ok(f.repo, {"commit", "-q", "-am", "main edits README"});
  // Taken after main's own edit, so the comparison below detects a merge commit and also a reset
  // that goes too far back.
  const std::string tip = git_ok(f.repo, {"rev-parse", "main"});

  auto r = f.approve(f.id(0));
  EXPECT_EQ(r["err"]["kind"], "internal");
  EXPECT_TRUE(r["err"]["message"].get<std::string>().starts_with("internal: git merge --no-ff ")) << r.dump();
  // Git keeps MERGE_HEAD while a merge is unfinished; its absence shows that the merge was
  // aborted.
  EXPECT_FALSE(fs::exists(f.repo / ".git" / "MERGE_HEAD"));
  EXPECT_EQ(git_ok(f.repo, {"status", "--porcelain"}), "");
  EXPECT_EQ(git_ok(f.repo, {"rev-parse", "HEAD"}), tip);
  EXPECT_EQ(read_file(f.repo / "README.md"), "main version\n");
  EXPECT_EQ(f.status(0), "pending/pending");
  EXPECT_TRUE(fs::exists(f.worktree(0)));
  EXPECT_EQ(f.w.count("SELECT COUNT(*) FROM decision"), 0);
}

TEST(Disposition, DiscardNeedsTheTypedName) {
  Fixture f(2);
  // The name must match exactly: these differ from "task 0" in case, by a trailing space, by being
  // empty and by a doubled inner space. None is trimmed or folded into a match.
  for (const char* typed : {"Task 0", "task 0 ", "", "task  0"}) {
    auto r = f.dispose({{"kind", "discard"}, {"task_id", f.id(0)}, {"typed_confirmation", typed}});
    EXPECT_EQ(r["err"]["details"], json({{"field", "typed_confirmation"}, {"message", "typed name does not match task name"}}))
        << typed;
  }
  EXPECT_TRUE(fs::exists(f.worktree(0)));

  auto r = f.dispose({{"kind", "discard"}, {"task_id", lower(f.id(0))}, {"typed_confirmation", "task 0"}});
  EXPECT_EQ(r["ok"], json({{"kind", "discarded"}}));
  EXPECT_FALSE(fs::exists(f.worktree(0)));
  EXPECT_FALSE(f.has_branch(0));
  EXPECT_FALSE(fs::exists(f.repo / "t0.txt")) << "nothing merged";
  EXPECT_EQ(f.status(0), "discarded/done");
  // Unlike approve, discard can be repeated after the branch and worktree are gone. Each run
  // succeeds and is recorded, hence two decisions and two events for this task.
  EXPECT_TRUE(f.dispose({{"kind", "discard"}, {"task_id", f.id(0)}, {"typed_confirmation", "task 0"}}).contains("ok"));
  EXPECT_EQ(f.w.count("SELECT COUNT(*) FROM decision WHERE kind = 'disposition_discard' AND rationale = 'discarded " +
                      f.branch(0) + "'"),
            2);
  EXPECT_EQ(f.w.telemetry().named("task_disposed").size(), 2u);

  // A worktree deleted by hand still loses its record.
  fs::remove_all(f.worktree(1));
  EXPECT_TRUE(f.dispose({{"kind", "discard"}, {"task_id", f.id(1)}, {"typed_confirmation", "task 1"}}).contains("ok"));
  EXPECT_EQ(git_ok(f.repo, {"worktree", "list"}).find("task-" + f.id(1)), std::string::npos);
  // Git will not delete a branch that a registered worktree has checked out, so the stale record
  // has to go before the branch can.
  EXPECT_FALSE(f.has_branch(1));
}

// The directory to delete is limited to the managed root, even when git itself names another place
// as the task's worktree. The discard still succeeds and only git's record is dropped.
TEST(Disposition, RemovesOnlyInsideTheWorktreesRoot) {
  Fixture f(1);
  const fs::path outside = f.w.home() / "my-checkout";
  // Moving through git updates git's record but not the database, so the two now disagree about
  // where the task lives.
  git_ok(f.repo, {"worktree", "move", f.worktree(0).string(), outside.string()});
  auto r = f.dispose({{"kind", "discard"}, {"task_id", f.id(0)}, {"typed_confirmation", "task 0"}});
  ASSERT_TRUE(r.contains("ok")) << r.dump();
  EXPECT_EQ(read_file(outside / "t0.txt"), "work 0\n") << "a directory outside ~/.zelk/worktrees is never deleted";
  EXPECT_EQ(git_ok(f.repo, {"worktree", "list"}).find(outside.string()), std::string::npos) << "but its record goes";
}

TEST(Disposition, IdsAndMissingTasks) {
  Fixture f(1);
  // A well-formed ULID of 26 characters, so it passes the format check and the failure comes from
  // the query that finds no row.
  const std::string absent = "01ARZ3NDEKTSV4RRFFQ69G5FAV";
  for (const json& params :
       {json{{"kind", "approve"}, {"task_id", absent}},
        json{{"kind", "discard"}, {"task_id", absent}, {"typed_confirmation", "x"}},
        json{{"kind", "merge"}, {"task_id", absent}, {"pr_title", "t"}, {"pr_body", "b"}, {"override_branch_protection", true}}}) {
    EXPECT_EQ(f.dispose(params)["err"], json({{"kind", "db"},
                                              {"message", "db: no rows returned by a query that expected to return at least one row"},
                                              {"details", nullptr}}))
        << params.dump();
  }
  // A malformed id is refused as a validation error naming the field, before a lookup could
  // produce the db error above.
  EXPECT_EQ(f.approve("not-an-id")["err"]["details"], json({{"field", "task_id"}, {"message", "task_id is not a valid ULID"}}));
  auto missing_flag = f.dispose({{"kind", "merge"}, {"task_id", f.id(0)}, {"pr_title", "t"}, {"pr_body", "b"}});
  // Arguments that do not fit the command's shape give a plain string as the error, while failures
  // inside the command give an object with kind and message. A missing flag and an unknown kind
  // both belong to the first group.
  EXPECT_TRUE(missing_flag["err"].is_string()) << missing_flag.dump();
  EXPECT_TRUE(f.dispose({{"kind", "close"}, {"task_id", f.id(0)}})["err"].is_string());
}

// Follows one project through the gate and past it. Task 0 is refused and then merged with the
// override, task 1 runs with protection switched off, task 2 has lost its worktree and task 3 has
// no token. The order matters, since the request counts and the protection setting carry over from
// step to step.
TEST(Disposition, MergeBehindTheBranchProtectionGate) {
  Fixture f(4);
  ASSERT_TRUE(desktop::byok::keychain_set("git:github", "ghp_stand_in"));
  // Looks in the bare origin itself, so it tells whether a push really arrived.
  auto on_origin = [&](int i) {
    return !git_ok(f.w.origin_of("repo"), {"branch", "--list", f.branch(i)}).empty();
  };
  auto merge = [&](int i, bool override_flag) {
    return f.dispose({{"kind", "merge"}, {"task_id", f.id(i)}, {"pr_title", "T" + std::to_string(i)}, {"pr_body", ""},
                      {"override_branch_protection", override_flag}});
  };

  // The gate as GitHub really answers: the branch's flag, its rulesets, and the
  // classic rule only for the review count.
  const std::string b = "/repos/acme/tool/branches/main";
  const std::string rules = "/repos/acme/tool/rules/branches/main";
  const std::string refused = "conflict: branch `main` is protected; retry with override_branch_protection=true to bypass";
  const std::string undetermined =
      "conflict: branch-protection check failed: PAT lacks admin scope. Update your PAT and retry, or set "
      "override_branch_protection=true to skip the check";
  struct Case {
    std::string name;
    std::map<std::string, Answer> answers;
    std::string message;
  };
  // One sign of protection is enough: a non-empty ruleset refuses even when the branch flag is
  // false, and a true flag refuses even when the classic rule answers 404. A 403 on the branch
  // leaves the question open and also refuses, with its own message; 401 and 429 are reported as
  // host errors.
  const Case cases[] = {
      {"classic rule", {{b, {200, R"({"protected":true})"}}, {rules, {200, "[]"}}, {b + "/protection", {200, "{}"}}}, refused},
      {"ruleset", {{b, {200, R"({"protected":false})"}}, {rules, {200, R"([{"type":"deletion"}])"}}}, refused},
      {"classic rule hidden from a token without admin rights",
       {{b, {200, R"({"protected":true})"}}, {rules, {200, "[]"}}, {b + "/protection", {404, "{}"}}}},
      {"repository hidden from the token", {{b, {403, "{}"}}}, undetermined},
      {"rejected token", {{b, {401, R"({"message":"Bad credentials"})"}}},
       "git host: GitHub rejected the token stored as git:github (401 Unauthorized): Bad credentials"},
      {"rate limit", {{b, {429, "{}", {{"retry-after", "5"}}}}},
       "http: GitHub rate limit reached (429 Too Many Requests); retry after 5 s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    f.github.route(c.answers);
    // The hidden-rule case gives no message, so its field is empty and the ordinary refusal is
    // expected.
    EXPECT_EQ(merge(0, false)["err"]["message"], c.message.empty() ? refused : c.message);
  }
  // After six refusals nothing has been pushed: the gate comes before the push.
  EXPECT_FALSE(on_origin(0));
  EXPECT_EQ(f.status(0), "pending/pending");
  const size_t gate_requests = f.github.requests().size();

  // Override: straight to the push and the pull request.
  f.github.handle([](const httplib::Request& req, httplib::Response& res) {
    // Only a POST succeeds here, so a stray protection lookup would get 404 and also show up in
    // the request count.
    res.status = req.method == "POST" ? 201 : 404;
    res.set_content(R"({"number":7,"html_url":"https://github.com/acme/tool/pull/7"})", "application/json");
  });
  auto r = merge(0, true);
  ASSERT_TRUE(r.contains("ok")) << r.dump();
  EXPECT_EQ(r["ok"], json({{"kind", "merged"},
                           {"pr", {{"number", 7}, {"url", "https://github.com/acme/tool/pull/7"}, {"source", "github"}}}}));
  auto seen = f.github.requests();
  ASSERT_EQ(seen.size(), gate_requests + 1) << "no protection request with the override";
  EXPECT_EQ(seen.back().target, "/repos/acme/tool/pulls");
  // Compared as exact text, so the keys must come in alphabetical order; head is the task's branch
  // and base is main.
  EXPECT_EQ(seen.back().body, R"({"base":"main","body":"","head":")" + f.branch(0) + R"(","title":"T0"})");
  EXPECT_TRUE(on_origin(0));
  // This resolves only if the push also set the branch's upstream.
  EXPECT_EQ(git_ok(f.worktree(0), {"rev-parse", "--abbrev-ref", "@{upstream}"}), "origin/" + f.branch(0));
  EXPECT_EQ(f.status(0), "merged/done");
  EXPECT_TRUE(fs::exists(f.worktree(0))) << "merge keeps the worktree";
  EXPECT_EQ(f.w.scalar("SELECT rationale FROM decision WHERE kind = 'disposition_merge'"), "opened github PR #7");
  EXPECT_EQ(f.w.telemetry().named("pr_merged_from_zelk").size(), 1u);
  EXPECT_EQ(f.w.telemetry().named("pr_merged_from_zelk")[0].properties, nlohmann::json({{"provider", "github"}}));
  // A merge reports its own event in place of the one that approve and discard send.
  EXPECT_TRUE(f.w.telemetry().named("task_disposed").empty());

  // Protection off: no lookup either; git_open_pr answers the link alone.
  f.w.ok("project_set_branch_protection_enabled", {{"projectId", f.project}, {"enabled", false}});
  auto link = f.w.call("git_open_pr", {{"taskId", lower(f.id(1))}, {"prTitle", "T1"}, {"prBody", "B"}});
  EXPECT_EQ(link["ok"], json({{"number", 7}, {"url", "https://github.com/acme/tool/pull/7"}, {"source", "github"}}));
  // Two requests past the baseline: the pull request for task 0 and this one, with no lookup in
  // between.
  EXPECT_EQ(f.github.requests().size(), gate_requests + 2);

  // The worktree is gone: the push goes from the project directory.
  git_ok(f.repo, {"worktree", "remove", "--force", f.worktree(2).string()});
  EXPECT_TRUE(f.w.call("git_open_pr", {{"taskId", f.id(2)}, {"prTitle", "T2"}, {"prBody", "B"}, {"overrideBranchProtection", nullptr}})
                  .contains("ok"));
  EXPECT_TRUE(on_origin(2));

  // No token: pushed, then the request cannot be made.
  ASSERT_TRUE(desktop::byok::keychain_delete("git:github"));
  // The override skips the gate, so the run gets as far as the push before the missing key stops
  // it.
  auto no_token = merge(3, true);
  EXPECT_EQ(no_token["err"]["details"], json({{"field", "byok"}, {"message", "no key configured for git:github"}}));
  EXPECT_TRUE(on_origin(3));
  // The status changes only once the pull request is open. The branch already pushed stays on the
  // origin.
  EXPECT_EQ(f.status(3), "pending/pending");
}

}  // namespace
}  // namespace zelk::test::projects
