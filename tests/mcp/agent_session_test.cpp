// A whole agent session through the real binary on a database it shares with the test.
#include "session.hpp"

#include <fmt/format.h>

namespace zelk::mcp::testing {
namespace {

using json = nlohmann::json;

constexpr const char* kProject = "01HVPR0JECT000000000000001";
constexpr const char* kSquad = "01HVSQVAD00000000000000001";
constexpr const char* kT1 = "01HVTASK000000000000000001";
constexpr const char* kT2 = "01HVTASK000000000000000002";

}  // namespace

TEST(AgentSession, ReadReportLogSearchDeclarePredict) {
  Home h;
  const std::string root = h.home + "/repo";
  exec_sql(h.db, fmt::format(
                     "INSERT INTO project (id, name, path, created_at, updated_at) VALUES ('{0}', 'repo', '{1}', 1, 1);"
                     "INSERT INTO squad (id, project_id, name, status, source_branch, created_at) VALUES ('{2}', '{0}', "
                     "'sprint', 'running', 'main', 2);"
                     "INSERT INTO task (id, squad_id, name, prompt, provider, worktree_path, worktree_branch, status, "
                     "position, kanban_column, created_at, updated_at) VALUES "
                     "('{3}', '{2}', 'storage', 'pick a database', 'claude_code', '/w/1', 'zelk/1', 'running', 0, "
                     "'running', 3, 3),"
                     "('{4}', '{2}', 'cache', 'add a cache', 'aider', '/w/2', 'zelk/2', 'running', 1, 'running', 3, 3);",
                     kProject, root, kSquad, kT1, kT2));
  Session s(h.home);
  EXPECT_EQ(s.call(json::parse(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{}})"))["result"]["protocolVersion"],
            "2024-11-05");
  s.child().write(frame(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));

  EXPECT_EQ(s.tool_value("zelk.get_task", {{"task_id", kT1}})["prompt"], "pick a database");
  EXPECT_EQ(s.tool_value("zelk.list_active_tasks", {{"squad_id", kSquad}}).size(), 2u);
  json status = s.tool_value("zelk.update_task_status", {{"task_id", kT1}, {"status", "completed"}});
  EXPECT_EQ(status["from"], "running");
  EXPECT_EQ(query_text(h.db, fmt::format("SELECT status FROM task WHERE id = '{}'", kT1)), "completed");

  json first = s.tool_value("zelk.log_decision", {{"project_id", kProject}, {"task_id", kT1}, {"kind", "manual"},
                                                  {"summary", "Use SQLite"}, {"rationale", "WAL mode storage"}});
  json second = s.tool_value("zelk.log_decision", {{"project_id", kProject}, {"task_id", kT2}, {"kind", "manual"},
                                                   {"summary", "LRU cache eviction"}});
  ASSERT_EQ(first["embedded"], true) << first;
  ASSERT_EQ(second["embedded"], true) << second;
  json found = s.tool_value("zelk.search_decisions", {{"project_id", kProject}, {"query", "sqlite storage"}});
  ASSERT_EQ(found["hits"].size(), 2u) << found;
  EXPECT_EQ(found["hits"][0]["decision_id"], first["decision_id"]);
  EXPECT_EQ(found["used_fallback"], true);

  EXPECT_EQ(s.tool_value("zelk.declare_resources", {{"task_id", kT1}, {"resources", {{{"path", "src/db.rs"}, {"intent", "write"}}}}})["inserted"], 1);
  EXPECT_EQ(s.tool_value("zelk.declare_resources", {{"task_id", kT2}, {"resources", {{{"path", root + "/src/db.rs"}, {"intent", "read"}}, {{"path", "src/*.rs"}, {"intent", "read"}, {"glob", true}}}}})["inserted"], 2);
  json conflicts = s.tool_value("zelk.predict_conflicts", {{"squad_id", kSquad}});
  // src/db.rs and <root>/src/db.rs are one file: an exact edge, then the glob's.
  const std::string edge = fmt::format(
      R"({{"file_path":"src/db.rs","intent_a":"write","intent_b":"read","task_a":"{}","task_b":"{}"}})", kT1, kT2);
  EXPECT_EQ(conflicts, json::parse(R"({"edges":[)" + edge + "," + edge + R"(],"low_confidence":true})"));

  json review = s.tool_value("zelk.request_human_review", {{"task_id", kT2}, {"reason", "cache size?"}});
  EXPECT_EQ(review["new_status"], "awaiting_review");

  // Structured content only for object values; arrays and null travel as text alone.
  json listed = s.tool("zelk.list_active_tasks", {{"squad_id", kSquad}});
  EXPECT_FALSE(listed["result"].contains("structuredContent")) << listed;
  EXPECT_EQ(listed["result"]["content"][0]["text"], "[]");
  json missing = s.tool("zelk.get_task", {{"task_id", "01HVTASK000000000000000009"}});
  EXPECT_EQ(missing["result"], json::parse(R"({"content":[{"text":"null","type":"text"}]})"));

  // A call without an id still runs; nothing is written back.
  s.child().write(frame(fmt::format(
      R"({{"jsonrpc":"2.0","method":"tools/call","params":{{"name":"zelk.update_task_status","arguments":{{"task_id":"{}","status":"failed"}}}}}})",
      kT2)));
  EXPECT_EQ(s.tool_value("zelk.get_task", {{"task_id", kT2}})["status"], "failed");
  EXPECT_EQ(s.unread(), "");
  EXPECT_EQ(s.finish(), 0);
}

}  // namespace zelk::mcp::testing
