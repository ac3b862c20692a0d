// The desktop creates a project and a squad through its real command table (zelk-ipc-runner);
// an agent then works on that squad through the real MCP server binary.
#include "ipc_runner.hpp"
#include "session.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <fstream>

namespace zelk::mcp::testing {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

void git(const fs::path& dir, const std::vector<std::string>& args) {
  std::vector<std::string> full{"-C", dir.string(), "-c", "user.name=zelk", "-c", "user.email=zelk@example.invalid"};
  full.insert(full.end(), args.begin(), args.end());
  Child c("/usr/bin/git", full, {{"PATH", "/usr/bin:/bin"}, {"HOME", dir.string()}});
  c.close_stdin();
  ASSERT_EQ(c.wait(), 0) << c.err();
}

}  // namespace

TEST(DesktopAndAgent, AgentWorksOnASquadTheDesktopCreated) {
  zelk::test::TempHome home("zelk-mcp-desktop");
  const fs::path repo = home.path() / "repo";
  fs::create_directories(repo);
  git(repo, {"init", "-q", "-b", "main"});
  std::ofstream(repo / "README.md") << "hello\n";
  git(repo, {"add", "README.md"});
  git(repo, {"commit", "-q", "-m", "first"});

  auto runner = zelk::test::IpcRunner::spawn({.home = home.path()});
  ASSERT_TRUE(runner);
  auto project = runner->call("project_register", {{"params", {{"path", repo.string()}}}});
  ASSERT_TRUE(project.contains("ok")) << project.dump() << runner->stderr_text();
  const std::string project_id = project["ok"]["id"];
  nlohmann::ordered_json tasks = nlohmann::ordered_json::array();
  tasks.push_back({{"name", "storage"}, {"prompt", "pick a database"}, {"provider", "aider"}});
  tasks.push_back({{"name", "cache"}, {"prompt", "add a cache"}, {"provider", "aider"}});
  auto squad = runner->call("squad_create", {{"params", {{"projectId", project_id}, {"name", "sprint"}, {"tasks", tasks}}}});
  ASSERT_TRUE(squad.contains("ok")) << squad.dump();
  const std::string squad_id = squad["ok"];
  auto before = runner->call("squad_get", {{"id", squad_id}});
  ASSERT_EQ(before["ok"]["tasks"].size(), 2u) << before.dump();
  const std::string t1 = before["ok"]["tasks"][0]["id"];
  const std::string t2 = before["ok"]["tasks"][1]["id"];

  write_config(home.path().string(), "~/.zelk/db.sqlite", "onnx", model_path(), tokenizer_json_path());
  Session s(home.path().string());
  s.call(json::parse(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})"));
  json task = s.tool_value("zelk.get_task", {{"task_id", t1}});
  EXPECT_EQ(task["prompt"], "pick a database") << task;
  EXPECT_EQ(task["squad_id"], squad_id);
  EXPECT_EQ(s.tool_value("zelk.update_task_status", {{"task_id", t1}, {"status", "completed"}})["to"], "completed");

  json a = s.tool_value("zelk.log_decision", {{"project_id", project_id}, {"task_id", t1}, {"kind", "manual"},
                                              {"summary", "use sqlite for storage"}});
  json b = s.tool_value("zelk.log_decision", {{"project_id", project_id}, {"kind", "manual"}, {"summary", "retry network calls"}});
  json hits = s.tool_value("zelk.search_decisions", {{"project_id", project_id}, {"query", "sqlite database storage"}});
  ASSERT_EQ(hits["hits"].size(), 2u) << hits;
  EXPECT_EQ(hits["hits"][0]["decision_id"], a["decision_id"]);
  EXPECT_NE(hits["hits"][1]["decision_id"], nullptr);

  s.tool_value("zelk.declare_resources", {{"task_id", t1}, {"resources", {{{"path", "src/db.rs"}, {"intent", "write"}}}}});
  s.tool_value("zelk.declare_resources", {{"task_id", t2}, {"resources", {{{"path", "src/db.rs"}, {"intent", "read"}}}}});
  json conflicts = s.tool_value("zelk.predict_conflicts", {{"squad_id", squad_id}});
  ASSERT_EQ(conflicts["edges"].size(), 1u) << conflicts;
  EXPECT_EQ(conflicts["edges"][0]["task_a"], t1);
  EXPECT_EQ(conflicts["edges"][0]["task_b"], t2);
  EXPECT_EQ(s.finish(), 0);

  // The desktop reads the agent's status change: completed shows as awaiting review.
  auto after = runner->call("squad_get", {{"id", squad_id}});
  ASSERT_TRUE(after.contains("ok")) << after.dump();
  EXPECT_EQ(after["ok"]["tasks"][0]["status"], "awaiting_review") << after.dump();
  EXPECT_EQ(after["ok"]["tasks"][1]["status"], before["ok"]["tasks"][1]["status"]);
}

}  // namespace zelk::mcp::testing
