// The official MCP TypeScript SDK client against the real server binary.
#include "session.hpp"

#include <filesystem>

namespace zelk::mcp::testing {

TEST(McpSdkClient, ConnectsListsAndCalls) {
  // A missing client is a broken set-up, not a reason to pass: fail loudly.
  const std::string dir = ZELK_MCP_CLIENT_DIR;
  ASSERT_TRUE(std::filesystem::exists(dir + "/node_modules/@modelcontextprotocol/sdk"))
      << "MCP SDK client not installed under " << dir << "/node_modules (run scripts/setup)";
  ASSERT_TRUE(std::filesystem::exists(ZELK_NODE_BINARY)) << "node not found";
  Home h;
  exec_sql(h.db,
           "INSERT INTO project (id, name, path, created_at, updated_at) VALUES ('01HZZZZZZZZZZZZZZZZZZZZZP1', 'p', "
           "'/tmp/p', 1, 1);"
           "INSERT INTO squad (id, project_id, name, status, source_branch, created_at) VALUES "
           "('01HZZZZZZZZZZZZZZZZZZZZZS1', '01HZZZZZZZZZZZZZZZZZZZZZP1', 's', 'running', 'main', 1);"
           "INSERT INTO task (id, squad_id, name, prompt, provider, worktree_path, worktree_branch, status, position, "
           "kanban_column, created_at, updated_at) VALUES ('01HZZZZZZZZZZZZZZZZZZZZZT1', '01HZZZZZZZZZZZZZZZZZZZZZS1', "
           "'sdk task', 'do it', 'claude_code', '/tmp/w', 'zelk/x', 'running', 0, 'running', 1, 1);");
  Child node(ZELK_NODE_BINARY, {dir + "/run.mjs", server_binary(), h.home, "01HZZZZZZZZZZZZZZZZZZZZZT1"},
             {{"PATH", "/usr/bin:/bin"}, {"HOME", h.home}});
  node.close_stdin();
  auto status = node.wait(std::chrono::seconds(60));
  ASSERT_TRUE(status) << "client did not finish";
  ASSERT_NE(*status, 77) << "the SDK did not load: " << node.err();
  EXPECT_EQ(*status, 0) << node.out() << node.err();
  EXPECT_NE(node.out().find("listed 11 tools"), std::string::npos) << node.out();
  EXPECT_NE(node.out().find("ok"), std::string::npos);
}

}  // namespace zelk::mcp::testing
