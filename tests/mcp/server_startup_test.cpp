// Start-up of the real server binary: configuration, database, schema wait, embedder, exit codes.
#include "session.hpp"
#include "zelk/testing/eventually.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace zelk::mcp::testing {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// How a finished server ended: its exit status, or -1 when wait gave none, and what it wrote to
// stderr.
struct Outcome {
  int status;
  std::string err;
};

// Runs the server with an input that is closed at once. A start-up that succeeds then meets the
// end of input and exits by itself, so good and bad starts can both be waited for in the same way.
Outcome run_to_end(const std::string& home, std::map<std::string, std::string> env = {},
               std::vector<std::string> args = {}) {
  Child c(server_binary(), args, server_env(home, std::move(env)));
  // Must come before the wait: with its input still open, a server that started well would sit in
  // its loop.
  c.close_stdin();
  auto st = c.wait();
  return {st.value_or(-1), c.err()};
}

// The lines of stderr that are not JSON log lines: the error report.
std::string report(const std::string& err) {
  std::string out;
  size_t start = 0;
  while (start < err.size()) {
    size_t nl = err.find('\n', start);
    std::string line = err.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    // Log lines are known by their first key. Blank lines do not match it and are kept, which is
    // why the expected reports contain the empty line before "Caused by:".
    if (line.rfind("{\"timestamp\"", 0) != 0) out += line + "\n";
    // Needed for a last line without a newline: npos + 1 wraps to 0, and the loop would start
    // again from the top.
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

// The counterpart of report: it takes the JSON log lines and returns their message texts in the
// order written, so a test can compare the whole course of a start.
std::vector<std::string> messages(const std::string& err) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < err.size()) {
    size_t nl = err.find('\n', start);
    // When no newline is left, npos - start is still larger than what remains, and substr takes
    // the rest of the text.
    std::string line = err.substr(start, nl - start);
    if (line.rfind("{\"timestamp\"", 0) == 0) out.push_back(json::parse(line)["fields"]["message"]);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

}  // namespace

// The arguments are there to show that they change nothing: the server neither prints a help text
// nor refuses an unknown option, but starts, reads the end of input and stops.
TEST(ServerStartup, EndOfInputAfterStartUpExitsZero) {
  Home h;
  Outcome r = run_to_end(h.home, {}, {"--help", "-x"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The list is compared whole, so an added, missing or reordered message fails the test.
  EXPECT_EQ(messages(r.err), (std::vector<std::string>{"zelk-mcp-server starting", "shared DB schema ready",
                                                        "ONNX embedder loaded", "entering JSON-RPC stdio loop",
                                                        "EOF on stdin; shutting down", "zelk-mcp-server stopped"}));
  EXPECT_NE(r.err.find(R"({"message":"shared DB schema ready","vec_extension_ready":false})"), std::string::npos);
}

// The steps share one home and build on each other: the first run leaves the configuration that
// the second one uses, and the database created for the second serves the later ones. Moving a
// step changes what it tests.
TEST(ServerStartup, FailuresAndTheirReports) {
  TempDir home;
  // No configuration and no database: bootstrap, then the open fails; nothing is created.
  Outcome missing = run_to_end(home.path());
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(report(missing.err), "Error: open shared DB at " + home.path() +
                                     "/.zelk/db.sqlite\n\nCaused by:\n    error returned from database: (code: 14) unable "
                                     "to open database file\n");
  // The configuration file is written before the database is opened, so it exists although this
  // run failed.
  EXPECT_EQ(messages(missing.err), (std::vector<std::string>{"zelk-mcp-server starting", "bootstrapped mcp.toml"}));
  EXPECT_FALSE(fs::exists(home.path() + "/.zelk/db.sqlite"));

  // Default configuration with a migrated database ends at the embedder.
  create_migrated_db(home.path() + "/.zelk/db.sqlite");
  // The file left by the first run is read here. Its model path is empty, which is why the
  // expected report has two blanks after "at".
  Outcome defaults = run_to_end(home.path());
  EXPECT_EQ(defaults.status, 1);
  EXPECT_EQ(report(defaults.err),
            "Error: build embedder\n\nCaused by:\n    ONNX model not present at  — see docs/runbooks/mcp-offline.md for "
            "the acquisition runbook (sha256 + URL + install path).\n");

  // An unset variable in db_path: one line, no causes.
  write_config(home.path(), "$UNSET_VAR/db.sqlite", "onnx", model_path(), tokenizer_json_path());
  Outcome unset = run_to_end(home.path());
  EXPECT_EQ(unset.status, 1);
  EXPECT_EQ(report(unset.err), "Error: expand db_path: error looking key 'UNSET_VAR' up: environment variable not found\n");

  // A broken configuration file.
  std::ofstream(home.path() + "/.zelk/mcp.toml") << "[server]\nlog_level = \"info\"\n";
  Outcome broken = run_to_end(home.path());
  EXPECT_EQ(broken.status, 1);
  // The head and the tail of the report are checked separately, and the lines in between, where
  // the parser shows the place, are left open.
  EXPECT_EQ(report(broken.err).rfind("Error: load mcp.toml\n\nCaused by:\n    TOML parse error at line 1, column 1\n", 0), 0u);
  EXPECT_TRUE(report(broken.err).ends_with("\n    missing field `db_path`\n")) << broken.err;

  // An unknown backend.
  write_config(home.path(), "~/.zelk/db.sqlite", "ONNX", "", "");
  // The name differs from the valid "onnx" in case alone, so backend names are matched exactly.
  EXPECT_EQ(report(run_to_end(home.path()).err), "Error: build embedder\n\nCaused by:\n    unknown embeddings backend: ONNX\n");
}

// The ping is sent before the tables exist and has to stay unanswered until they do; it must not
// be lost or refused meanwhile.
TEST(ServerStartup, WaitsForTheDesktopSchemaBeforeReadingInput) {
  Home h(false);
  // SQLite keeps WAL mode in the database file, so it applies to the connections opened later, the
  // server's as well as the migrator's.
  testing::exec_sql(h.db, "PRAGMA journal_mode = WAL;");
  Session s(h.home);
  s.child().write(frame(R"({"jsonrpc":"2.0","id":1,"method":"ping"})"));
  s.child().wait_stderr([](const std::string& e) { return e.find("waiting 5s for desktop migrator") != std::string::npos; });
  // Silence can be checked only over some time: the pause gives a reply sent too early the chance
  // to show up.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(s.child().out(), "") << "nothing is answered while the schema is missing";
  create_migrated_db(h.db);
  // The limit is well above the 5 seconds named in the log line, so a server that sleeps through
  // its whole wait before looking again still passes.
  auto reply = s.next_framed(15s);
  ASSERT_TRUE(reply) << s.child().err();
  EXPECT_EQ(*reply, R"({"id":1,"jsonrpc":"2.0","result":{}})");
  EXPECT_EQ(s.finish(), 0);
}

// An unset variable and an empty one differ: unset gives the info level, empty silences info and
// debug alike. A directive with an unknown level is passed over, and the valid part of the list
// still counts.
TEST(ServerStartup, LogFilterFromTheEnvironment) {
  Home h;
  struct Case {
    std::optional<std::string> filter;
    bool has_info;
    bool has_debug;
  };
  const Case cases[] = {{std::nullopt, true, false}, {"debug", true, true}, {"", false, false}, {"info,zelk=bogus", true, false}};
  for (const auto& c : cases) {
    std::map<std::string, std::string> env;
    if (c.filter) env["ZELK_LOG"] = *c.filter;
    Session s(h.home, env);
    // The call is there to trigger the debug line looked for below; start-up alone would not write
    // it.
    s.tool("zelk.report_cost", json::object());
    EXPECT_EQ(s.finish(), 0);
    // Read after finish, when the server has ended and its log is complete.
    std::string err = s.child().err();
    EXPECT_EQ(err.find("zelk-mcp-server starting") != std::string::npos, c.has_info) << err;
    EXPECT_EQ(err.find("dispatching tool call") != std::string::npos, c.has_debug) << err;
  }
}

TEST(ServerStartup, ConfigWatcherReloadsTheRunningServersFile) {
  Home h;
  Session s(h.home);
  s.child().wait_stderr([](const std::string& e) { return e.find("entering JSON-RPC stdio loop") != std::string::npos; });
  // The watcher starts beside the loop: an edit before its watch is in place goes unseen.
  ASSERT_TRUE(zelk::testing::eventually([&] { return testing::watches_file(s.child().pid(), h.home + "/.zelk/mcp.toml"); }));
  // Both the database path and the backend change, so a server that applied the new file to its
  // running parts would be working on another database from here on.
  write_config(h.home, "~/.zelk/other.sqlite", "ollama", "", "");
  std::string err = s.child().wait_stderr([](const std::string& e) { return e.find("mcp.toml reloaded") != std::string::npos; });
  EXPECT_NE(err.find("mcp.toml reloaded"), std::string::npos) << err;
  // The running server keeps the database and embedder it started with.
  EXPECT_EQ(s.call(json::parse(R"({"jsonrpc":"2.0","id":1,"method":"ping"})"))["result"], json::object());
  // The stream is a temporary, closed at the end of the statement, so the unfinished table header
  // is on disk before the wait starts.
  std::ofstream(h.home + "/.zelk/mcp.toml") << "[server\n";
  err = s.child().wait_stderr(
      [](const std::string& e) { return e.find("mcp.toml reload failed; keeping previous config") != std::string::npos; });
  EXPECT_NE(err.find("reload failed"), std::string::npos) << err;
  EXPECT_EQ(s.finish(), 0);
}

}  // namespace zelk::mcp::testing

namespace zelk::mcp::testing {

// Covers both sides of the rule: a folder the server creates is closed to others, while one that
// already exists keeps its permissions.
TEST(ServerStartup, AFreshHomeGetsAPrivateFolderAndFile) {
  TempDir home;
  ::umask(022);  // the usual one: the folder and the file must not follow it
  // The child inherits the umask. Under 022 a plain create would give 0755 and 0644, whereas the
  // checks below want 0700 and 0600, so the modes have to be set explicitly.
  Outcome first = run_to_end(home.path());
  EXPECT_EQ(first.status, 1);  // no database yet
  // Masking with perms::all leaves the nine read, write and execute bits and drops the set-id and
  // sticky bits.
  auto mode = [](const std::string& p) { return fs::status(p).permissions() & fs::perms::all; };
  EXPECT_EQ(mode(home.path() + "/.zelk"), fs::perms::owner_all);
  EXPECT_EQ(mode(home.path() + "/.zelk/mcp.toml"), fs::perms::owner_read | fs::perms::owner_write);
  // An existing folder is left as its owner set it.
  TempDir other;
  fs::create_directories(other.path() + "/.zelk");
  fs::permissions(other.path() + "/.zelk", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  run_to_end(other.path());
  EXPECT_EQ(mode(other.path() + "/.zelk"), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// Follows one marker text through the places where it could leak: a configuration error, a failing
// embedder and a message that does not parse.
TEST(ServerStartup, CanarySecretsStayOutOfReportsAndLogs) {
  const std::string canary = "CANARY-pw";
  // A broken configuration line that holds a password.
  {
    Home h;
    std::ofstream(h.home + "/.zelk/mcp.toml")
        << "[server]\nlog_level = \"info\"\ndb_path = \"~/.zelk/db.sqlite\"\n\n[embeddings]\nbackend = \"ollama\"\n"
           "model_path = \"\"\ntokenizer_path = \"\"\nollama_url = \"http://u:" + canary + "/x@127.0.0.1:9\" junk\n";
    Outcome broken = run_to_end(h.home);
    EXPECT_EQ(broken.status, 1);
    EXPECT_NE(broken.err.find("TOML parse error at line 9"), std::string::npos) << broken.err;
    EXPECT_EQ(broken.err.find(canary), std::string::npos) << broken.err;
  }
  // A password with a slash in the Ollama address, and a message that the reader stops inside.
  Home h(true, "ollama", "http://agent:" + canary + "/x@127.0.0.1:9");
  // The decision logged below refers to this project.
  exec_sql(h.db, "INSERT INTO project (id, name, path, created_at, updated_at) VALUES "
                 "('01HVPR0JECT000000000000001', 'p', '/p', 1, 1);");
  Session s(h.home);
  auto logged = s.tool_value("zelk.log_decision",
                             {{"project_id", "01HVPR0JECT000000000000001"}, {"kind", "manual"}, {"summary", "s"}});
  // The embedder's address does not answer. Logging a decision goes on without the embedding,
  // whereas the search after it fails and returns an error whose text is checked.
  EXPECT_EQ(logged["embedded"], false) << logged;
  auto searched = s.tool("zelk.search_decisions", {{"project_id", "01HVPR0JECT000000000000001"}, {"query", "q"}});
  EXPECT_EQ(searched["error"]["message"].get<std::string>().find(canary), std::string::npos) << searched;
  // A raw control character is not allowed inside a JSON string, so the parser stops right behind
  // the marker, where an error that shows its surroundings would repeat it.
  auto parse = s.call_raw("{\"token\":\"" + canary + "\x01\"}");
  ASSERT_TRUE(parse);
  EXPECT_EQ(parse->find(canary), std::string::npos) << *parse;
  EXPECT_EQ(s.finish(), 0);
  const std::string err = s.child().err();
  // This and the next check prove that both failures did reach the log. Without them the last
  // check would also pass on an empty log.
  EXPECT_NE(err.find("embedder failed; logging decision without embedding"), std::string::npos) << err;
  EXPECT_NE(err.find("invalid JSON-RPC frame"), std::string::npos) << err;
  EXPECT_EQ(err.find(canary), std::string::npos) << err;
}

}  // namespace zelk::mcp::testing
