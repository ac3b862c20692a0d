// squad_create / squad_launch / squad_get / squad_list on real repositories.
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "project_world.hpp"

namespace zelk::test::projects {
namespace {

// The prompt is the same non-empty text for each task, so a test that uses this helper varies
// names and providers alone. Starting from json::array() keeps an empty list an array instead of
// null.
json tasks_of(std::initializer_list<std::pair<const char*, const char*>> name_provider) {
  json out = json::array();
  for (auto [n, p] : name_provider) out.push_back({{"name", n}, {"prompt", "work on it"}, {"provider", p}});
  return out;
}

// Compares what squad_get reports with what git itself says about the repository, so a path or
// branch that was stored but never created fails here.
TEST(SquadCommands, EachTaskGetsItsOwnWorktreeAndBranch) {
  World w;
  const auto project = w.register_repo("repo");
  const auto repo = w.home() / "repo";
  auto id = w.ok("squad_create", {{"params", {{"projectId", project}, {"name", " Sprint "},
                                              {"tasks", tasks_of({{"a", "aider"}, {"b", "aider"}, {"c", "ollama"}})}}}});
  ASSERT_TRUE(id.is_string());
  const std::string sid = id.get<std::string>();

  auto squad = w.ok("squad_get", {{"id", sid}});
  // The name is kept as received, spaces included, although a name of nothing but spaces is
  // refused as empty.
  EXPECT_EQ(squad["name"], " Sprint ");
  EXPECT_EQ(squad["status"], "pending");
  EXPECT_EQ(squad["sourceBranch"], "main");
  EXPECT_EQ(squad["startedAt"], nullptr);
  ASSERT_EQ(squad["tasks"].size(), 3u);

  // Each worktree's HEAD must equal this commit, which shows that the task branches start at the
  // tip of main with no commit of their own.
  const std::string main_tip = git_ok(repo, {"rev-parse", "main"});
  const std::string listed = git_ok(repo, {"worktree", "list", "--porcelain"});
  std::set<std::string> dirs, branches;
  for (int i = 0; i < 3; ++i) {
    const auto& t = squad["tasks"][i];
    const std::string tid = t["id"];
    EXPECT_EQ(t["position"], i);
    EXPECT_EQ(t["status"], "pending");
    EXPECT_EQ(t["kanbanColumn"], "pending");
    // Full ids in the names: tasks made within one second never share a worktree.
    EXPECT_EQ(t["worktreeBranch"], "zelk/squad-" + sid + "/task-" + tid);
    EXPECT_EQ(t["worktreePath"], (w.home() / ".zelk/worktrees" / ("squad-" + sid) / ("task-" + tid)).string());
    const fs::path dir = t["worktreePath"].get<std::string>();
    EXPECT_EQ(git_ok(dir, {"rev-parse", "HEAD"}), main_tip);
    // symbolic-ref fails on a detached HEAD, so this proves the branch is checked out in the
    // worktree and does not merely exist.
    EXPECT_EQ(git_ok(dir, {"symbolic-ref", "HEAD"}), "refs/heads/" + t["worktreeBranch"].get<std::string>());
    // The closing newline makes the whole path match, not just the beginning of a longer one.
    EXPECT_NE(listed.find("worktree " + dir.string() + "\n"), std::string::npos) << listed;
    // Git by default names this directory after the last part of the worktree path, which would be
    // task-<id> alone. The name expected here carries the squad id as well.
    EXPECT_TRUE(fs::exists(repo / ".git/worktrees" / ("squad-" + sid + "-task-" + tid)));
    dirs.insert(dir);
    branches.insert(t["worktreeBranch"]);
  }
  EXPECT_EQ(dirs.size(), 3u);
  EXPECT_EQ(branches.size(), 3u);

  auto created = w.telemetry().named("squad_created");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].properties["task_count"], 3);
  // Two of the three tasks use aider. Comparing as a set leaves both the order and any repetition
  // in the reported list open.
  std::set<std::string> providers(created[0].properties["providers"].begin(), created[0].properties["providers"].end());
  EXPECT_EQ(providers, (std::set<std::string>{"aider", "ollama"}));
}

// The first and third cases break two rules at once, so they fix which error is reported first:
// the squad name before the empty task list, and task 0's prompt before task 1's name. In the
// fourth case the empty prompt of task 0 passes, and the blank name of task 1 is what gets
// reported.
TEST(SquadCommands, ValidationComesFirstAndInOrder) {
  World w;
  const auto project = w.register_repo("repo");
  // One byte over the limit of 102,400.
  const std::string big(102'401, 'x');
  struct Case {
    json params;
    std::string field, message;
  };
  const Case cases[] = {
      {{{"projectId", project}, {"name", "   "}, {"tasks", json::array()}}, "name", "squad name must not be empty"},
      {{{"projectId", project}, {"name", "s"}, {"tasks", json::array()}}, "tasks", "squad must have at least one task"},
      {{{"projectId", project}, {"name", "s"}, {"tasks", {{{"name", "a"}, {"prompt", big}, {"provider", "aider"}},
                                                          {{"name", " "}, {"prompt", ""}, {"provider", "aider"}}}}},
       "tasks[0].prompt", "prompt is 102401 bytes; max is 102400"},
      {{{"projectId", project}, {"name", "s"}, {"tasks", {{{"name", "a"}, {"prompt", ""}, {"provider", "aider"}},
                                                          {{"name", "\t"}, {"prompt", ""}, {"provider", "aider"}}}}},
       "tasks[1].name", "task name must not be empty"},
      {{{"projectId", "01ARZ3NDEKTSV4RRFFQ69G5FAV"}, {"name", "s"}, {"tasks", tasks_of({{"a", "aider"}})}},
       "project_id", "no project with id 01ARZ3NDEKTSV4RRFFQ69G5FAV"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto r = w.call("squad_create", {{"params", c.params}});
    // The whole details object is compared, so a second reported problem or an extra field would
    // fail too.
    EXPECT_EQ(r["err"]["details"], json({{"field", c.field}, {"message", c.message}})) << r.dump();
  }
  // Exactly 102,400 bytes (three-byte characters) pass; one more character does not.
  std::string edge;
  // 34,133 characters of three bytes make 102,399 bytes, and the x brings the prompt to 102,400,
  // so the limit itself is still allowed.
  for (int i = 0; i < 34'133; ++i) edge += "\xE2\x82\xAC";
  edge += "x";
  EXPECT_TRUE(w.call("squad_create", {{"params", {{"projectId", project}, {"name", "s"},
                                                  {"tasks", {{{"name", "a"}, {"prompt", edge}, {"provider", "cline"}}}}}}})
                  .contains("ok"));

  // The id inside params is read with the arguments: plain-text refusal.
  auto bad_id = w.call("squad_create", {{"params", {{"projectId", "nope"}, {"name", "s"}, {"tasks", tasks_of({{"a", "aider"}})}}}});
  // A refusal while reading arguments has a string in err, whereas the checks above answer with an
  // object that has details. The assertion guards the text comparison that follows.
  ASSERT_TRUE(bad_id["err"].is_string());
  EXPECT_EQ(bad_id["err"], "invalid args `params` for command `squad_create`: invalid length");
  // An unknown provider is refused in the same plain-text way as a malformed project id.
  auto bad_provider = w.call("squad_create", {{"params", {{"projectId", project}, {"name", "s"},
                                                          {"tasks", tasks_of({{"a", "opencode"}})}}}});
  EXPECT_TRUE(bad_provider["err"].is_string()) << bad_provider.dump();

  // A repository without `main`: nothing is created.
  const auto master = w.make_repo("master", {.branch = "master"});
  // Registering works without a main branch; the missing branch only matters once a squad is
  // created.
  auto mp = w.ok("project_register", {{"params", {{"path", master.string()}}}});
  auto r = w.call("squad_create", {{"params", {{"projectId", mp["id"]}, {"name", "s"}, {"tasks", tasks_of({{"a", "aider"}})}}}});
  EXPECT_EQ(r["err"]["details"], json({{"field", "source_branch"}, {"message", "branch `main` not found in project"}}));
  EXPECT_EQ(git_ok(master, {"branch", "--list", "zelk/*"}), "");
  // The one row belongs to the squad with the 102,400-byte prompt, so none of the refused calls
  // left a row behind.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM squad"), 1);
}

// Positions count from 0, so the trigger hits the third task. In SQLite, ABORT undoes just the
// failing statement, so rows written earlier in the same transaction disappear only if the command
// rolls them back.
TEST(SquadCommands, AFailedInsertLeavesNoRows) {
  World w;
  const auto project = w.register_repo("repo");
  // The third task row cannot be written: the whole squad goes.
  ASSERT_TRUE(w.state().db->execute("CREATE TRIGGER refuse_third BEFORE INSERT ON task WHEN NEW.position = 2 "
                                    "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  auto r = w.call("squad_create", {{"params", {{"projectId", project}, {"name", "s"},
                                               {"tasks", tasks_of({{"a", "aider"}, {"b", "aider"}, {"c", "aider"}})}}}});
  EXPECT_EQ(r["err"]["kind"], "db");
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM squad"), 0);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM task"), 0);
  // The event stands for a squad that was really stored, so a failed creation must not report one.
  EXPECT_TRUE(w.telemetry().named("squad_created").empty());
}

// The steps share one world and build on each other: s1 is reordered and then launched, s3 stays
// as created, and s2 is given a status that cannot be read only at the end, because squad_list
// fails from then on.
TEST(SquadCommands, LaunchGetAndList) {
  World w;
  const auto p1 = w.register_repo("one");
  const auto p2 = w.register_repo("two");
  const auto s1 = w.create_squad(p1, {"a", "b"});
  // The pauses put the creations in different milliseconds, so the newest-first order checked
  // below does not depend on how a tie is broken.
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  const auto s2 = w.create_squad(p2, {"c"});
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  const auto s3 = w.create_squad(p1, {"d"});

  auto all = w.ok("squad_list", {{"projectId", nullptr}});
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0]["id"], s3);
  EXPECT_EQ(all[2]["id"], s1);
  // The list leaves tasks empty although s3 has one; squad_get is the call that fills them in.
  EXPECT_EQ(all[0]["tasks"], json::array());
  auto of_p1 = w.ok("squad_list", {{"projectId", p1}});
  ASSERT_EQ(of_p1.size(), 2u);
  EXPECT_EQ(of_p1[0]["id"], s3);
  std::string lower = p1;
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // A lower-case id is accepted as a valid ULID but matches no stored row, so the answer is an
  // empty list. The malformed id on the next line is an error instead.
  EXPECT_EQ(w.ok("squad_list", {{"projectId", lower}}), json::array()) << "bound as received";
  EXPECT_EQ(w.call("squad_list", {{"projectId", "x"}})["err"]["details"]["field"], "project_id");

  // Tasks come back by position, whatever order the rows are in.
  ASSERT_TRUE(w.state().db->execute("UPDATE task SET position = 5 - position WHERE squad_id = ?1", {s1}));
  // Positions 0 and 1 have become 5 and 4, so b now comes before a.
  auto got = w.ok("squad_get", {{"id", s1}});
  EXPECT_EQ(got["tasks"][0]["name"], "b");
  EXPECT_EQ(got["tasks"][1]["name"], "a");

  std::string lower_squad = s1;
  for (auto& c : lower_squad) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Unlike the project filter of squad_list, launch and get find the squad by its lower-case id.
  EXPECT_EQ(w.ok("squad_launch", {{"squadId", lower_squad}}), nullptr);
  got = w.ok("squad_get", {{"id", lower_squad}});
  EXPECT_EQ(got["status"], "running");
  const auto started = got["startedAt"];
  EXPECT_TRUE(started.is_array());
  for (const auto& t : got["tasks"]) {
    EXPECT_EQ(t["status"], "running");
    EXPECT_EQ(t["kanbanColumn"], "running");
  }
  // Lets the clock move on, so a start time rewritten by the second launch would differ from the
  // first.
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  w.ok("squad_launch", {{"squadId", s1}, {"overrideConflicts", true}});
  EXPECT_EQ(w.ok("squad_get", {{"id", s1}})["startedAt"], started) << "the first start time stays";
  auto launched = w.telemetry().named("squad_launched");
  ASSERT_EQ(launched.size(), 2u);
  // The event carries the id as the caller wrote it, in lower case, and an omitted
  // overrideConflicts counts as false.
  EXPECT_EQ(launched[0].properties, nlohmann::json({{"squad_id", lower_squad}, {"override_conflicts", false}}));
  EXPECT_EQ(launched[1].properties["override_conflicts"], true);
  // Both running tasks belong to s1; the single tasks of s2 and s3 have not moved.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM task WHERE status = 'running'"), 2) << "other squads untouched";

  const std::string absent = "01ARZ3NDEKTSV4RRFFQ69G5FAV";
  EXPECT_EQ(w.call("squad_launch", {{"squadId", absent}})["err"]["details"]["message"], "no squad with id " + absent);
  EXPECT_EQ(w.call("squad_get", {{"id", absent}})["err"]["details"]["message"], "no squad with id " + absent);
  // Dropping the first character leaves 25 of the 26 a ULID needs, so the id is refused as
  // malformed before it can be reported as not found.
  EXPECT_EQ(w.call("squad_launch", {{"squadId", absent.substr(1)}})["err"]["details"],
            json({{"field", "squad_id"}, {"message", "squad_id is not a valid ULID"}}));
  // Still the two successful launches: the refused ones sent no event.
  EXPECT_EQ(w.telemetry().named("squad_launched").size(), 2u);

  // What the status tool of the MCP server may store reads as awaiting review.
  ASSERT_TRUE(w.state().db->execute("UPDATE task SET status = 'completed' WHERE squad_id = ?1", {s2}));
  EXPECT_EQ(w.ok("squad_get", {{"id", s2}})["tasks"][0]["status"], "awaiting_review");
  ASSERT_TRUE(w.state().db->execute("UPDATE squad SET status = 'paused' WHERE id = ?1", {s2}));
  // One row with an unknown status makes the whole list fail; it is not skipped.
  EXPECT_EQ(w.call("squad_list")["err"]["details"],
            json({{"field", "squad.status"}, {"message", "unknown squad status `paused` in DB"}}));
}

}  // namespace
}  // namespace zelk::test::projects
