/*
 * Runs score_conflicts against a migrated database and real files in a temporary directory, and
 * checks the graph, the errors and the captured log events. A typical test adds tasks and
 * declarations through SquadRows, scores the squad and looks at nodes, links and confidence. Files
 * written under repo_ matter only to overlaps where both sides write, because the other grades
 * never open them.
 */
#include "conflict/scorer.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "conflict/test_fixture.hpp"
#include "zelk/core/log.hpp"

namespace zelk::desktop::conflict {
namespace {

using core::ResourceIntent;
using testing::SquadRows;
using testing::TempDir;
using testing::write_file;

// Googletest builds a new fixture for each test, so database, project directory and captured
// events start afresh. Several squads can still share the one pool within a test, since scoring is
// limited to a squad's own tasks.
class ScorerTest : public ::testing::Test {
 protected:
  ScorerTest() : pool_(testing::migrated_pool(tmp_.path() / "db.sqlite")), repo_(tmp_.path() / "repo") {
    std::filesystem::create_directories(repo_);
  }

  // For squads that should score: an error is recorded as a non-fatal failure and an empty graph
  // comes back, so the test runs on. Tests that expect an error call score_conflicts directly.
  ConflictGraph score(const SquadRows& rows) {
    auto g = score_conflicts(*pool_, rows.squad());
    EXPECT_TRUE(g.has_value()) << (g ? "" : g.error().display());
    return g ? *g : ConflictGraph{};
  }

  // The pointers lead into g.nodes, so the graph must outlive the result; keep it in a local
  // rather than passing a temporary.
  static std::vector<const FileNode*> file_nodes(const ConflictGraph& g) {
    std::vector<const FileNode*> out;
    for (const auto& n : g.nodes)
      if (const auto* f = std::get_if<FileNode>(&n)) out.push_back(f);
    return out;
  }

  // Captured events with exactly this message.
  std::vector<nlohmann::json> logged(const std::string& message) const {
    std::vector<nlohmann::json> out;
    for (auto& e : logs_.events()) {
      if (e["fields"]["message"] == message) out.push_back(std::move(e));
    }
    return out;
  }

  // Must stay the first member: pool_ and repo_ are initialised from its path, and it is destroyed
  // after them.
  TempDir tmp_;
  std::shared_ptr<db::DbPool> pool_;
  std::filesystem::path repo_;
  core::log::Capture logs_;
};

TEST_F(ScorerTest, EmptyAndSingleTaskSquads) {
  auto missing = score_conflicts(*pool_, core::Ulid::generate());
  ASSERT_TRUE(missing.has_value());
  EXPECT_TRUE(missing->nodes.empty());
  EXPECT_TRUE(missing->links.empty());
  EXPECT_FALSE(missing->low_confidence);

  SquadRows no_tasks(*pool_, repo_.string());
  EXPECT_TRUE(score(no_tasks).nodes.empty());

  // One task has nothing to overlap with, yet its glob alone lowers the confidence.
  SquadRows globbed(*pool_, repo_.string());
  globbed.declare(globbed.add_task("a"), "src/**", "write", true);
  auto g = score(globbed);
  EXPECT_TRUE(g.nodes.empty());
  EXPECT_TRUE(g.low_confidence);

  // Only the first prompt names a path. That is enough for low confidence, although no second task
  // touches the file.
  SquadRows prompted(*pool_, repo_.string());
  prompted.add_task("a", "touch src/a.ts please");
  prompted.add_task("b", "nothing named here");
  g = score(prompted);
  EXPECT_TRUE(g.nodes.empty());
  EXPECT_TRUE(g.low_confidence);

  // Prompts that name no path leave from_prompt false, so confidence stays high even though
  // nothing was declared.
  SquadRows plain(*pool_, repo_.string());
  plain.add_task("a", "refactor things");
  plain.add_task("b", "and more things");
  EXPECT_FALSE(score(plain).low_confidence);
}

TEST_F(ScorerTest, ReadReadIsLowWithTwoTaskNodes) {
  SquadRows rows(*pool_, repo_.string());
  const auto a = rows.add_task("first");
  const auto b = rows.add_task("second");
  rows.declare(a, "a/b.ts", "read");
  rows.declare(b, "a/b.ts", "read");
  const auto g = score(rows);
  // Two task nodes in position order, then the one file node, which is appended after all overlaps
  // are graded.
  ASSERT_EQ(g.nodes.size(), 3u);
  EXPECT_EQ(std::get<TaskNode>(g.nodes[0]).id, "task:" + a);
  EXPECT_EQ(std::get<TaskNode>(g.nodes[0]).label, "first");
  EXPECT_EQ(std::get<TaskNode>(g.nodes[1]).id, "task:" + b);
  const auto& f = std::get<FileNode>(g.nodes[2]);
  EXPECT_EQ(f.id, "file:a/b.ts");
  EXPECT_EQ(f.label, "a/b.ts");
  EXPECT_EQ(f.severity, Severity::Low);
  ASSERT_EQ(g.links.size(), 2u);
  for (const auto& l : g.links) {
    EXPECT_EQ(l.intent, ResourceIntent::Read);
    EXPECT_EQ(l.severity, Severity::Low);
    EXPECT_EQ(l.target, "file:a/b.ts");
  }
  EXPECT_FALSE(g.low_confidence);
  const auto complete = logged("conflict scorer complete");
  ASSERT_EQ(complete.size(), 1u);
  // Counts the single overlap, while the same overlap made two links above.
  EXPECT_EQ(complete[0]["fields"]["edges"], 1);
}

// Walks the grading table one pair at a time. The files differ in whether they can yield a
// top-level name, which is what separates High from Medium when both sides write.
TEST_F(ScorerTest, SeverityByIntentsAndFile) {
  write_file(repo_ / "src/fn.ts", "export function run() {}\n");
  write_file(repo_ / "src/empty.ts", "// nothing declared\n");
  write_file(repo_ / "docs/readme.md", "# title\n");
  write_file(repo_ / "sub/deep.rs", "fn f() {}\n");
  // Exists and holds a function, so a Medium result below shows that its names were not counted,
  // whether it is reached by a relative or an absolute path.
  write_file(tmp_.path() / "outside/x.ts", "export function out() {}\n");
  struct Case {
    std::string path;
    std::string intent_a;
    std::string intent_b;
    Severity expected;
  };
  const Case cases[] = {
      {"x/y.ts", "read", "exclusive", Severity::High},
      {"x/y.ts", "exclusive", "read", Severity::High},
      {"x/y.ts", "read", "write", Severity::Medium},
      {"x/y.ts", "read_write", "read", Severity::Medium},
      {"x/missing.ts", "write", "write", Severity::Medium},
      {"src/fn.ts", "write", "read_write", Severity::High},
      {"src/empty.ts", "write", "write", Severity::Medium},
      {"docs/readme.md", "write", "write", Severity::Medium},
      {"x/missing.ts", "exclusive", "write", Severity::High},
      {(repo_ / "sub/deep.rs").string(), "write", "write", Severity::High},
      // Outside the project root: never opened.
      {"../outside/x.ts", "write", "write", Severity::Medium},
      {(tmp_.path() / "outside/x.ts").string(), "write", "write", Severity::Medium},
      {"sub/../src/fn.ts", "write", "write", Severity::High},
  };
  // A new squad per case keeps the declarations of earlier cases out of the comparison.
  for (const auto& c : cases) {
    SquadRows rows(*pool_, repo_.string());
    const auto a = rows.add_task("a");
    const auto b = rows.add_task("b");
    rows.declare(a, c.path, c.intent_a);
    rows.declare(b, c.path, c.intent_b);
    const auto g = score(rows);
    const auto files = file_nodes(g);
    ASSERT_EQ(files.size(), 1u) << c.path;
    EXPECT_EQ(files[0]->severity, c.expected) << c.path << " " << c.intent_a << "/" << c.intent_b;
  }
  // A path that is missing or lies outside the root yields zero names without a log message; only
  // a failed read or extraction sets one.
  EXPECT_EQ(logs_.count_message("skipping"), 0u);
}

// Both files end without names, but by different routes: mem.ts passes the size check and fails on
// read, while big.ts is rejected by its size. mem.ts is still High because one side is exclusive;
// big.ts falls to Medium.
TEST_F(ScorerTest, UnreadableAndOversizedFilesAreLoggedAndCountAsNameless) {
  // A regular file whose read fails even for root.
  std::filesystem::create_directories(repo_ / "src");
  // stat follows the link and the language comes from the link's own .ts name, so the file gets as
  // far as the read.
  std::filesystem::create_symlink("/proc/self/mem", repo_ / "src/mem.ts");
  // One byte over the limit of 1000000. The text put at the front is exactly 16 characters, so the
  // length does not change, and it declares a function that would give High if the file were
  // parsed.
  std::string big(1'000'001, ' ');
  big.replace(0, 16, "function f() {}\n");
  write_file(repo_ / "src/big.ts", big);

  SquadRows rows(*pool_, repo_.string());
  const auto a = rows.add_task("a");
  const auto b = rows.add_task("b");
  rows.declare(a, "src/mem.ts", "exclusive");
  rows.declare(b, "src/mem.ts", "write");
  rows.declare(a, "src/big.ts", "write");
  rows.declare(b, "src/big.ts", "write");
  const auto g = score(rows);
  for (const auto* f : file_nodes(g)) {
    EXPECT_EQ(f->severity, f->label == "src/mem.ts" ? Severity::High : Severity::Medium) << f->label;
  }
  const auto unreadable = logged("conflict scorer skipping unreadable file");
  ASSERT_EQ(unreadable.size(), 1u);
  EXPECT_EQ(unreadable[0]["level"], "DEBUG");
  EXPECT_EQ(unreadable[0]["target"], std::string(kScorerTarget));
  const std::string mem = (repo_ / "src/mem.ts").string();
  EXPECT_EQ(unreadable[0]["fields"]["path"], mem);
  const auto events = logs_.events();
  const auto names_mem = [&](const nlohmann::json& e) { return e["fields"].value("path", "") == mem; };
  // Searches all events, not just the expected message, so a second report about the same file
  // under other words would fail here. Events without a path compare as empty.
  EXPECT_EQ(std::ranges::count_if(events, names_mem), 1);
  const auto oversized = logged("conflict scorer skipping parse-error file");
  ASSERT_EQ(oversized.size(), 1u);
  EXPECT_EQ(oversized[0]["fields"], (nlohmann::json{{"message", "conflict scorer skipping parse-error file"},
                                                    {"path", (repo_ / "src/big.ts").string()},
                                                    {"error", "source file too large (1000001 bytes, max 1000000)"}}));
}

// Two overlaps on one path: the exact match is write with write, High because the file declares a
// constant; then t0's read glob meets t1's write, Medium. The file keeps the higher grade.
TEST_F(ScorerTest, ExactAndGlobPassesLinkPerIntent) {
  write_file(repo_ / "src/a.ts", "const a = 1;\n");
  SquadRows rows(*pool_, repo_.string());
  const auto t0 = rows.add_task("t0");
  const auto t1 = rows.add_task("t1");
  rows.declare(t0, "src/a.ts", "write");
  rows.declare(t0, "src/*.ts", "read", true);
  rows.declare(t1, "src/a.ts", "write");
  const auto g = score(rows);
  const auto files = file_nodes(g);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0]->severity, Severity::High);
  // Four link candidates, three links: t1's write appears in both overlaps and is kept once, with
  // the High of the first. t0 has two because its intents differ.
  ASSERT_EQ(g.links.size(), 3u);
  EXPECT_EQ(g.links[0].source, "task:" + t0);
  EXPECT_EQ(g.links[0].intent, ResourceIntent::Write);
  EXPECT_EQ(g.links[0].severity, Severity::High);
  EXPECT_EQ(g.links[1].source, "task:" + t1);
  EXPECT_EQ(g.links[2].source, "task:" + t0);
  EXPECT_EQ(g.links[2].intent, ResourceIntent::Read);
  EXPECT_EQ(g.links[2].severity, Severity::Medium);
  EXPECT_TRUE(g.low_confidence);
}

TEST_F(ScorerTest, GlobsNeverMeetGlobsAndInvalidOnesAreSkipped) {
  SquadRows rows(*pool_, repo_.string());
  const auto a = rows.add_task("a");
  const auto b = rows.add_task("b");
  rows.declare(a, "src/*.ts", "write", true);
  rows.declare(b, "src/*.ts", "write", true);
  // The same text is an invalid glob for a and an exact path for b. An invalid pattern is skipped,
  // not compared literally, so the two do not meet.
  rows.declare(a, "[", "write", true);
  rows.declare(b, "[", "write", false);
  const auto g = score(rows);
  // The only exact path is b's "[", which neither of a's globs matches.
  EXPECT_TRUE(g.nodes.empty());
  EXPECT_TRUE(g.low_confidence);
}

TEST_F(ScorerTest, SeparatorVariantsOverlapInTheEarlierTasksSpelling) {
  SquadRows rows(*pool_, repo_.string());
  const auto a = rows.add_task("a");
  const auto b = rows.add_task("b");
  rows.declare(a, "src//lib/", "read");
  rows.declare(b, "src/lib", "read");
  const auto g = score(rows);
  const auto files = file_nodes(g);
  ASSERT_EQ(files.size(), 1u);
  // The label follows the earlier task because append_pair_overlaps reports the first side's path.
  EXPECT_EQ(files[0]->label, "src//lib/");
}

TEST_F(ScorerTest, PromptPathsBecomeWriteResources) {
  write_file(repo_ / "src/app.ts", "export class App {}\n");
  SquadRows rows(*pool_, repo_.string());
  rows.add_task("a", "Rename App in src/app.ts and update docs/guide.md");
  rows.add_task("b", "Add a method to src/app.ts");
  // A declared row replaces the prompt entirely, so c does not join the conflict on src/app.ts and
  // the link count below stays at 2.
  const auto declared = rows.add_task("c", "src/app.ts is mentioned but c declared its own");
  rows.declare(declared, "other/file.rs", "write");
  const auto g = score(rows);
  EXPECT_TRUE(g.low_confidence);
  const auto files = file_nodes(g);
  // docs/guide.md is named by a alone and therefore gets no node.
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0]->label, "src/app.ts");
  EXPECT_EQ(files[0]->severity, Severity::High);
  ASSERT_EQ(g.links.size(), 2u);
  EXPECT_EQ(g.links[0].intent, ResourceIntent::Write);
}

// Each case stores one bad value and expects a validation error that names the field and quotes
// the value. A bad task id is caught before that task's declarations are queried; the other two
// fail while those rows are read.
TEST_F(ScorerTest, StoredValuesThatDoNotParseFailTheCall) {
  struct Case {
    std::string task_id;
    std::string resource_id;
    std::string intent;
    std::string field;
    std::string message;
  };
  const Case cases[] = {
      {"not-a-ulid", core::Ulid::generate().to_string(), "read", "ulid", "invalid ULID `not-a-ulid`"},
      {core::Ulid::generate().to_string(), "bad-id", "read", "ulid", "invalid ULID `bad-id`"},
      {core::Ulid::generate().to_string(), core::Ulid::generate().to_string(), "READ", "intent",
       "unrecognized intent `READ`"},
  };
  for (const auto& c : cases) {
    SquadRows rows(*pool_, repo_.string());
    rows.add_task_with_id(c.task_id, "t", "", "/x");
    auto lease = pool_->acquire();
    ASSERT_TRUE(lease.has_value());
    ASSERT_TRUE((*lease)->execute("PRAGMA ignore_check_constraints = ON").has_value());
    ASSERT_TRUE((*lease)
                    ->execute("INSERT INTO declared_resource (id, task_id, path, intent, glob, exclusive, "
                              "declared_at) VALUES (?1, ?2, 'a/b.ts', ?3, 0, 0, 0)",
                              {c.resource_id, c.task_id, c.intent})
                    .has_value());
    ASSERT_TRUE((*lease)->execute("PRAGMA ignore_check_constraints = OFF").has_value());
    auto g = score_conflicts(*pool_, rows.squad());
    ASSERT_FALSE(g.has_value()) << c.message;
    EXPECT_EQ(g.error().kind(), CommandErrorKind::Validation);
    EXPECT_EQ(g.error().field(), c.field);
    EXPECT_EQ(g.error().text(), c.message);
  }
}

TEST_F(ScorerTest, MissingTableIsADatabaseError) {
  SquadRows rows(*pool_, repo_.string());
  ASSERT_TRUE(pool_->execute("DROP TABLE declared_resource").has_value());
  // Needed for the error: declarations are queried once per task, so a squad without tasks would
  // never touch the dropped table and would succeed.
  rows.add_task("a");
  auto g = score_conflicts(*pool_, rows.squad());
  ASSERT_FALSE(g.has_value());
  EXPECT_EQ(g.error().kind(), CommandErrorKind::Db);
}

}  // namespace
}  // namespace zelk::desktop::conflict
