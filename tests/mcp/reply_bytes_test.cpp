// The server's replies byte for byte: golden/replies.jsonl holds what the server wrote for
// golden/requests.jsonl over this database (escapes, non-ASCII text, key order, ids of
// every kind), so that a faster writer cannot change a byte unnoticed.
#include "session.hpp"

#include <fstream>
#include <sstream>

namespace zelk::mcp::testing {
namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

TEST(ReplyBytes, MatchTheGoldenReplies) {
  Home h(true, "ollama");
  exec_sql(h.db,
           "INSERT INTO project (id, name, path, created_at, updated_at) VALUES "
           "('01HVPR0JECT000000000000001', 'p \"q\" \u00e9', '/p', 1, 1);"
           "INSERT INTO squad (id, project_id, name, status, source_branch, created_at) VALUES "
           "('01HVSQVAD00000000000000001', '01HVPR0JECT000000000000001', 's', 'running', 'main', 1);"
           "INSERT INTO task (id, squad_id, name, prompt, provider, worktree_path, worktree_branch, status, position, "
           "kanban_column, created_at, updated_at) VALUES ('01HVTASK000000000000000001', '01HVSQVAD00000000000000001', "
           "'t\u00e2che \"un\" \U0001F600', 'line1' || char(10) || 'tab' || char(9) || 'bs\\ ctl' || char(1) || ' del' || "
           "char(127) || ' \u4e2d\u6587', 'claude_code', '/w/1', 'zelk/1', 'running', 0, 'running', 1700000000000, "
           "1700000000001);");
  const std::string requests = slurp(ZELK_MCP_GOLDEN_DIR "/requests.jsonl");
  const std::string golden = slurp(ZELK_MCP_GOLDEN_DIR "/replies.jsonl");
  ASSERT_FALSE(requests.empty());
  Session s(h.home);
  s.child().write(requests);
  s.child().wait_stdout([&](const std::string& o) { return o.size() >= golden.size(); });
  EXPECT_EQ(s.finish(), 0);
  EXPECT_EQ(s.child().out(), golden);
}

}  // namespace zelk::mcp::testing
