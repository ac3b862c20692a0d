// conflict_predict and diff_compute through zelk-ipc-runner, on real repositories
// and the real database file of a temporary HOME.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <fstream>

#include "ipc_runner.hpp"
#include "zelk/testing/git.hpp"
#include "zelk/testing/temp_dir.hpp"

namespace {

using zelk::test::IpcRunner;
using zelk::test::TempHome;
using ojson = nlohmann::ordered_json;

using zelk::testing::write_file;

// A failing command is reported with its output but does not stop the test, because EXPECT lets
// the function go on and return.
std::string git(const std::filesystem::path& dir, const std::string& args) {
  const auto run = zelk::testing::run_test_git(dir, args);
  EXPECT_EQ(run.status, 0) << "git " << args << "\n" << run.output;
  return run.output;
}

// A repository on `main` with a bare origin, holding a TypeScript and a Rust file.
std::filesystem::path make_repo(const std::filesystem::path& root) {
  const auto origin = root / "origin.git";
  const auto repo = root / "repo";
  std::filesystem::create_directories(origin);
  std::filesystem::create_directories(repo);
  git(origin, "init -q --bare");
  git(repo, "init -q");
  // The tests rely on these exact two lines: the expected hunks below are differences from them.
  write_file(repo / "src/app.ts", "export function start() {}\nexport const PORT = 8080;\n");
  write_file(repo / "src/lib.rs", "pub struct Engine;\n");
  write_file(repo / "docs/notes.md", "# notes\n");
  git(repo, "add -A");
  git(repo, "commit -q -m base");
  git(repo, "remote add origin '" + origin.string() + "'");
  // The push names main, so run_test_git has to start new repositories on that branch.
  git(repo, "push -q origin main");
  return repo;
}

// On a failed spawn the reason is reported here and the null pointer returned, so callers have to
// check it before the first call.
std::unique_ptr<IpcRunner> start(const TempHome& home) {
  std::string error;
  auto r = IpcRunner::spawn({.home = home.path()}, &error);
  EXPECT_TRUE(r) << error;
  return r;
}

// A direct SQLite connection for writing rows past the engine. Keep it in a block of its own, so
// that it is closed before the runner is asked about the rows.
class Db {
 public:
  explicit Db(const std::filesystem::path& file) { EXPECT_EQ(sqlite3_open(file.c_str(), &db_), SQLITE_OK); }
  ~Db() { sqlite3_close(db_); }
  void exec(const std::string& sql) {
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << sql << ": " << (err ? err : "");
    // The message is allocated by SQLite and has to be released with its own function; on success
    // it is null, which sqlite3_free accepts.
    sqlite3_free(err);
  }

 private:
  sqlite3* db_ = nullptr;
};

// Fixed ids in ULID form, so that the expected JSON can be written out in full. They use only
// letters of the ULID alphabet, which leaves out I, L, O and U.
constexpr const char* kSquad = "01J00000000000000000000SQD";
constexpr const char* kTaskA = "01J00000000000000000000TKA";
constexpr const char* kTaskB = "01J00000000000000000000TKB";

TEST(ConflictRunner, GraphAndDiffFromRowsWrittenDirectly) {
  TempHome home;
  const auto repo = make_repo(home.path());
  const auto worktree = home.path() / "wt-a";
  // Only the first task gets a real worktree. The second one's row points to /gone, which the last
  // refusal below depends on.
  git(repo, "worktree add -q -b zelk/a '" + worktree.string() + "'");

  auto r = start(home);
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->call("settings_get", {{"key", "theme"}}).contains("ok"));  // booted and migrated
  {
    Db db(home.path() / ".zelk" / "db.sqlite");
    db.exec("INSERT INTO project (id, name, path, created_at, updated_at) VALUES "
            "('01J00000000000000000000PRJ', 'demo', '" + repo.string() + "', 0, 0)");
    db.exec(std::string("INSERT INTO squad (id, project_id, name, source_branch, created_at) VALUES ('") + kSquad +
            "', '01J00000000000000000000PRJ', 's', 'main', 0)");
    // The tasks reach the same file in two ways: alpha names it in its prompt, while beta has an
    // empty prompt and gets it from the declared resource below.
    db.exec(std::string("INSERT INTO task (id, squad_id, name, prompt, provider, worktree_path, worktree_branch, "
                        "position, created_at, updated_at) VALUES ('") + kTaskA + "', '" + kSquad +
            "', 'alpha', 'edit src/app.ts', 'claude_code', '" + worktree.string() + "', 'zelk/a', 0, 0, 0), ('" +
            kTaskB + "', '" + kSquad + "', 'beta', '', 'aider', '/gone', 'zelk/b', 1, 0, 0)");
    db.exec(std::string("INSERT INTO declared_resource (id, task_id, path, intent, glob, exclusive, declared_at) "
                        "VALUES ('01J0000000000000000000RES1', '") + kTaskB + "', 'src/app.ts', 'read_write', 0, 0, 0)");
  }

  const auto graph = r->call("conflict_predict", {{"squadId", kSquad}});
  ASSERT_TRUE(graph.contains("ok")) << graph.dump();
  // Alpha's link carries the intent write, taken from the prompt, and beta's the declared
  // read_write. Two tasks that write one file make it high. The text comparison also fixes the
  // order: tasks before files, links in task order.
  EXPECT_EQ(graph["ok"].dump(),
            std::string(R"({"nodes":[{"kind":"task","id":"task:)") + kTaskA + R"(","label":"alpha"},)" +
                R"({"kind":"task","id":"task:)" + kTaskB + R"(","label":"beta"},)" +
                R"({"kind":"file","id":"file:src/app.ts","label":"src/app.ts","severity":"high"}],)" +
                R"("links":[{"source":"task:)" + kTaskA +
                R"(","target":"file:src/app.ts","intent":"write","severity":"high"},)" +
                R"({"source":"task:)" + kTaskB +
                R"(","target":"file:src/app.ts","intent":"read_write","severity":"high"}],"lowConfidence":true})");

  // 25 characters are one short of a ULID. The argument is called squadId, but the error names the
  // field squad_id.
  const auto bad = r->call("conflict_predict", {{"squadId", std::string(25, '0')}});
  EXPECT_EQ(bad["err"].dump(),
            R"({"kind":"validation","message":"validation failed on `squad_id`: invalid ULID","details":{"field":"squad_id","message":"invalid ULID"}})");
  // An argument of the wrong type is turned down before the command runs, and err is then a plain
  // string, not an object with a kind.
  EXPECT_EQ(r->call("conflict_predict", {{"squadId", 7}})["err"],
            "invalid args `squadId` for command `conflict_predict`: invalid type: integer `7`, expected a string");

  // The change is left uncommitted, so the diff has to read the worktree's file. byte_size is that
  // of the new file: 27 bytes for the first line and 26 for the second, line ends included, make
  // 53.
  write_file(worktree / "src/app.ts", "export function start() {}\nexport const PORT = 9090;\n");
  const auto diff = r->call("diff_compute", {{"taskId", kTaskA}, {"filePath", "src/app.ts"}});
  EXPECT_EQ(diff["ok"].dump(),
            R"({"file_path":"src/app.ts","language":"typescript","hunks":[{"old_start":1,"old_lines":2,"new_start":1,"new_lines":2,"lines":[{"kind":"context","content":"export function start() {}"},{"kind":"removed","content":"export const PORT = 8080;"},{"kind":"added","content":"export const PORT = 9090;"}]}],"is_binary":false,"is_large":false,"byte_size":53})");

  // An empty err means that only the kind is compared, as for the error that comes from git.
  struct Refusal {
    ojson args;
    std::string err;
  };
  // The lower-case id still parses as a ULID but matches no row, so it must give "no task with id"
  // and not the invalid ULID message. The cast to unsigned char is there because tolower is
  // undefined for negative values.
  std::string lower = kTaskA;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Each row has one thing wrong, so the message shows which check refused it. The two bad paths
  // go with an existing task, and the bad id with a plain relative path.
  const Refusal refusals[] = {
      {{{"taskId", "nope"}, {"filePath", "a"}}, R"({"kind":"validation","message":"validation failed on `task_id`: task_id is not a valid ULID","details":{"field":"task_id","message":"task_id is not a valid ULID"}})"},
      {{{"taskId", kTaskA}, {"filePath", "/etc/passwd"}}, R"({"kind":"validation","message":"validation failed on `file_path`: file_path must be relative to the worktree root","details":{"field":"file_path","message":"file_path must be relative to the worktree root"}})"},
      {{{"taskId", kTaskA}, {"filePath", "src/../../x"}}, R"({"kind":"validation","message":"validation failed on `file_path`: file_path must not contain `..` segments","details":{"field":"file_path","message":"file_path must not contain `..` segments"}})"},
      {{{"taskId", lower}, {"filePath", "src/app.ts"}}, R"({"kind":"validation","message":"validation failed on `task_id`: no task with id )" + lower + R"(","details":{"field":"task_id","message":"no task with id )" + lower + R"("}})"},
      {{{"taskId", kTaskB}, {"filePath", "src/app.ts"}}, ""},  // worktree gone: git error
  };
  for (const auto& c : refusals) {
    const auto reply = r->call("diff_compute", c.args);
    ASSERT_TRUE(reply.contains("err")) << reply.dump();
    if (c.err.empty()) {
      EXPECT_EQ(reply["err"]["kind"], "git") << reply.dump();
    } else {
      EXPECT_EQ(reply["err"].dump(), c.err);
    }
  }
  // A missing key is refused like a wrong type above, with a plain string that names the argument.
  EXPECT_EQ(r->call("diff_compute", {{"taskId", kTaskA}})["err"],
            "invalid args `filePath` for command `diff_compute`: command diff_compute missing required key filePath");
  EXPECT_TRUE(r->garbage().empty());  // nothing but protocol lines on stdout
}

// The whole road: a registered project, a squad made by squad_create whose prompts
// name overlapping files, then a changed file in one task's worktree.
TEST(ConflictRunner, SquadFromPromptsEndToEnd) {
  TempHome home;
  const auto repo = make_repo(home.path());
  auto r = start(home);
  ASSERT_TRUE(r);
  const auto registered = r->call("project_register", {{"params", {{"path", repo.string()}, {"name", "demo"}}}});
  ASSERT_TRUE(registered.contains("ok")) << registered.dump();
  const auto project_id = registered["ok"]["id"].get<std::string>();
  // Each file is named by exactly two tasks: src/app.ts by api and config, src/lib.rs by api and
  // engine, docs/notes.md by config and engine.
  const ojson tasks = ojson::array({
      {{"name", "api"}, {"prompt", "Add a health route to src/app.ts and a flag in src/lib.rs"}, {"provider", "claude_code"}},
      {{"name", "config"}, {"prompt", "Read PORT from the env in src/app.ts; document it in docs/notes.md"}, {"provider", "aider"}},
      {{"name", "engine"}, {"prompt", "Make src/lib.rs async and mention it in docs/notes.md"}, {"provider", "codex_cli"}},
  });
  const auto created = r->call("squad_create", {{"params", {{"projectId", project_id}, {"name", "wave"}, {"tasks", tasks}}}});
  ASSERT_TRUE(created.contains("ok")) << created.dump();
  // squad_create answers with the bare id, unlike project_register, whose answer is an object with
  // an id in it.
  const auto squad_id = created["ok"].get<std::string>();

  const auto graph = r->call("conflict_predict", {{"squadId", squad_id}});
  ASSERT_TRUE(graph.contains("ok")) << graph.dump();
  EXPECT_EQ(graph["ok"]["lowConfidence"], true);
  std::map<std::string, std::string> severity;
  size_t task_nodes = 0;
  for (const auto& n : graph["ok"]["nodes"]) {
    // Only file nodes are asked for a severity: task nodes do not have one, and looking up a
    // missing key in a const json object is undefined.
    if (n["kind"] == "file") severity[n["label"]] = n["severity"];
    else ++task_nodes;
  }
  EXPECT_EQ(task_nodes, 3u);
  // All three files are shared by two tasks, yet the Markdown file is rated medium and the two
  // source files high.
  EXPECT_EQ(severity, (std::map<std::string, std::string>{
                          {"docs/notes.md", "medium"}, {"src/app.ts", "high"}, {"src/lib.rs", "high"}}));
  // Three files with two tasks each give six links.
  EXPECT_EQ(graph["ok"]["links"].size(), 6u);

  const auto squad = r->call("squad_get", {{"id", squad_id}});
  ASSERT_TRUE(squad.contains("ok")) << squad.dump();
  const auto& task = squad["ok"]["tasks"][0];
  // The path is taken from the reply because squad_create chose it. Any of the tasks would do, as
  // each worktree starts from the same files.
  const std::filesystem::path worktree = task["worktreePath"].get<std::string>();
  // The new line goes between the two old ones, so the hunk has start() as context at index 0,
  // health() as added at index 1 and PORT after it.
  write_file(worktree / "src/app.ts", "export function start() {}\nexport function health() {}\nexport const PORT = 8080;\n");
  const auto diff = r->call("diff_compute", {{"taskId", task["id"]}, {"filePath", "src/app.ts"}});
  ASSERT_TRUE(diff.contains("ok")) << diff.dump();
  ASSERT_EQ(diff["ok"]["hunks"].size(), 1u);
  EXPECT_EQ(diff["ok"]["hunks"][0]["lines"][1].dump(), R"({"kind":"added","content":"export function health() {}"})");
}

}  // namespace
