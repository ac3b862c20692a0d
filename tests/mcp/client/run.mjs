// Connects the official MCP TypeScript SDK client to zelk-mcp-server over stdio.
// Usage: node run.mjs <server binary> <home> [task id]; exit 77 when the SDK is not installed.
import process from "node:process";

let Client, StdioClientTransport;
try {
  ({ Client } = await import("@modelcontextprotocol/sdk/client/index.js"));
  ({ StdioClientTransport } = await import("@modelcontextprotocol/sdk/client/stdio.js"));
} catch (e) {
  console.error(`MCP SDK not installed (run scripts/setup): ${e.message}`);
  process.exit(77);
}

const [binary, home, taskId] = process.argv.slice(2);
const fail = (msg) => {
  console.error(`FAIL: ${msg}`);
  process.exit(1);
};

const transport = new StdioClientTransport({ command: binary, args: [], env: { HOME: home, PATH: "/usr/bin:/bin" }, stderr: "ignore" });
const client = new Client({ name: "zelk-sdk-test", version: "1.0.0" });
await client.connect(transport);

const info = client.getServerVersion();
if (info?.name !== "zelk-mcp-server") fail(`server info ${JSON.stringify(info)}`);

const { tools } = await client.listTools();
if (tools.length !== 11) fail(`expected 11 tools, got ${tools.length}`);
for (const t of tools) if (t.inputSchema?.type !== "object") fail(`tool ${t.name} has no input schema`);
console.log(`listed ${tools.length} tools`);

try {
  await client.callTool({ name: "zelk.report_cost", arguments: {} });
  fail("zelk.report_cost succeeded");
} catch (e) {
  if (!String(e.message).includes("zelk.report_cost is not implemented yet.")) fail(`unexpected error ${e.message}`);
  console.log("reserved tool refused as expected");
}

if (taskId) {
  const got = await client.callTool({ name: "zelk.get_task", arguments: { task_id: taskId } });
  const task = got.structuredContent;
  if (task?.id !== taskId) fail(`get_task returned ${JSON.stringify(got)}`);
  if (JSON.parse(got.content[0].text).id !== taskId) fail("text content differs from structured content");
  console.log(`read task ${task.name}`);
}

await client.close();
console.log("ok");
