/*
 * Calls the quick-mode commands by name through a TestState and checks the reply, the database
 * rows, the files on disk and the recorded telemetry. The fixture's helpers build a chain of rows,
 * from project to squad to task to undo entry, and each returns the new id that the next one
 * needs. Tests insert rows with SQL directly, so they can set up states such as an expired entry
 * or a path outside the worktree. Refusals are matched on part of the rejection text.
 */
#include <filesystem>
#include "state/recording_telemetry.hpp"
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "byok/test_state.hpp"
#include "commands/quick_mode.hpp"
#include "db/db_pool.hpp"
#include "zelk/core/time.hpp"
#include "zelk/core/ulid.hpp"

namespace zelk::desktop {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using testing::rejection_text;

using Recorder = testing::RecordingTelemetry;

// Binary mode keeps line endings as stored, so the comparison with the original content is byte
// for byte.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string new_id() { return core::Ulid::generate().to_string(); }

class QuickModeCommands : public ::testing::Test {
 protected:
  // The factory lambda takes its own copy of the shared_ptr, so the commands and the test body
  // look at the same recorder.
  QuickModeCommands()
      : recorder(std::make_shared<Recorder>()),
        ts(register_quick_mode_commands, [r = recorder](const std::shared_ptr<db::DbPool>&) { return r; }) {}

  db::DbPool& db() { return *ts.state->db; }

  std::string add_project() {
    const auto id = new_id();
    const auto path = (ts.dir.path() / ("repo-" + id)).string();
    EXPECT_TRUE(db().execute("INSERT INTO project (id, name, path, created_at, updated_at) VALUES (?1, 'p', ?2, 1, 1)",
                             {id, path}));
    return id;
  }

  // A task of a new squad of `project`, with its worktree directory on disk.
  std::pair<std::string, fs::path> add_task(const std::string& project) {
    const auto squad = new_id();
    const auto task = new_id();
    const auto wt = ts.dir.path() / ("wt-" + task);
    fs::create_directories(wt);
    EXPECT_TRUE(db().execute(
        "INSERT INTO squad (id, project_id, name, source_branch, created_at) VALUES (?1, ?2, 's', 'main', 1)",
        {squad, project}));
    EXPECT_TRUE(db().execute(
        "INSERT INTO task (id, squad_id, name, prompt, provider, worktree_path, worktree_branch, created_at, "
        "updated_at) VALUES (?1, ?2, 't', 'p', 'claude-code', ?3, 'b', 1, 1)",
        {task, squad, wt.string()}));
    return {task, wt};
  }

  // Writes only the row: nothing is created at `file`, so a file found there later was put there
  // by the undo. `expires` is in milliseconds, on the same clock as core::now_ms. `created`
  // matters only to tests that check the order of a listing.
  std::string add_undo(const std::string& task, const fs::path& file, std::string_view content, int64_t expires,
                       int64_t created = 1) {
    const auto id = new_id();
    EXPECT_TRUE(db().execute(
        "INSERT INTO journal_undo (id, task_id, file_path, original_content, undo_window_expires_at, created_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
        {id, task, file.string(), content, expires, created}));
    return id;
  }

  // The id is unique to one entry, so the count is 1 while the entry is pending and 0 once it is
  // used up.
  int64_t undo_rows(const std::string& id) {
    return db().query_one("SELECT COUNT(*) FROM journal_undo WHERE id = ?1", {id})->int64(0).value();
  }

  // Must stay declared before `ts`: members are initialised in this order, and the initialiser of
  // `ts` copies `recorder`.
  std::shared_ptr<Recorder> recorder;
  testing::TestState ts;
};

TEST_F(QuickModeCommands, CheckCommandAnswersTheVerdict) {
  auto r = ts.call("quick_mode_check_command", {{"command", "git reset --hard HEAD~1"}});
  ASSERT_TRUE(r) << rejection_text(r);
  EXPECT_EQ(r->dump(), R"({"allowed":false,"reason":"reset_hard"})");
  // A number in place of the command text is rejected, not converted.
  EXPECT_FALSE(ts.call("quick_mode_check_command", {{"command", 5}}));
}

TEST_F(QuickModeCommands, ListShowsOpenEntriesOfTheProjectNewestFirst) {
  const auto project = add_project();
  auto [task, wt] = add_task(project);
  auto [other_task, other_wt] = add_task(add_project());
  // Ten minutes ahead, far enough that the entries stay open for the whole test.
  const int64_t future = core::now_ms() + 600'000;
  const auto older = add_undo(task, wt / "a", "A", future, 10);
  const auto newer = add_undo(task, wt / "b", "B", future, 20);
  // These two must be left out: the first expired a millisecond ago, the second belongs to a task
  // of another project. Both have later creation times than the expected rows, so they would come
  // first if a filter were missing.
  add_undo(task, wt / "c", "C", core::now_ms() - 1, 30);
  add_undo(other_task, other_wt / "d", "D", future, 40);

  auto r = ts.call("quick_mode_list_undo_window", {{"projectId", project}});
  ASSERT_TRUE(r) << rejection_text(r);
  ASSERT_EQ(r->size(), 2u);
  // Comparing the dumped text of ordered objects pins the key names and their order as well as the
  // values. The entry created at 20 comes before the one created at 10.
  EXPECT_EQ((*r)[0].dump(), ordered_json({{"id", newer},
                                           {"taskId", task},
                                           {"filePath", (wt / "b").string()},
                                           {"undoWindowExpiresAt", future},
                                           {"createdAt", 20}})
                                .dump());
  EXPECT_EQ((*r)[1]["id"], older);

  // Lower-case ids pass the check but match nothing stored.
  auto lower = project;
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto none = ts.call("quick_mode_list_undo_window", {{"projectId", lower}});
  ASSERT_TRUE(none) << rejection_text(none);
  EXPECT_TRUE(none->empty());

  // An empty id is an error here, whereas the toggle command reads it as the global setting. The
  // message names the field project_id although the argument key is projectId.
  for (const char* bad : {"abc", ""}) {
    auto e = ts.call("quick_mode_list_undo_window", {{"projectId", bad}});
    EXPECT_NE(rejection_text(e).find(R"("field":"project_id","message":"project_id is not a valid ULID")"),
              std::string::npos)
        << rejection_text(e);
  }
}

TEST_F(QuickModeCommands, UndoRestoresDeletedFileOnceAndQueuesEvent) {
  auto [task, wt] = add_task(add_project());
  // Neither src nor deep exists yet, so the undo has to create the parent directories before it
  // can write the file.
  const auto file = wt / "src" / "deep" / "x.txt";
  const auto id = add_undo(task, file, "original\n", core::now_ms() + 600'000);

  // The id passed under the key taskId is that of the undo entry, not of the task.
  auto r = ts.call("quick_mode_undo", {{"taskId", id}});
  ASSERT_TRUE(r) << rejection_text(r);
  EXPECT_TRUE(r->is_null());
  EXPECT_EQ(slurp(file), "original\n");
  EXPECT_EQ(undo_rows(id), 0);
  ASSERT_EQ(recorder->events().size(), 1u);
  EXPECT_EQ(recorder->events()[0].first, "quick_mode_undo_applied");
  EXPECT_EQ(recorder->events()[0].second, (nlohmann::json{{"task_id", task}, {"undo_id", id}}));

  // The first undo removed the row, so a repeat fails as an unknown id and cannot overwrite later
  // edits with the old content.
  auto again = ts.call("quick_mode_undo", {{"taskId", id}});
  EXPECT_NE(rejection_text(again).find("no journal_undo entry with id " + id), std::string::npos)
      << rejection_text(again);
}

TEST_F(QuickModeCommands, UndoRefusals) {
  auto [task, wt] = add_task(add_project());
  const auto outside = ts.dir.path() / "outside.txt";
  { std::ofstream(outside) << "keep"; }
  // The link's own path lies inside the worktree but its target does not, so comparing paths
  // without resolving links would let the write through.
  fs::create_symlink(outside, wt / "link.txt");
  const int64_t future = core::now_ms() + 600'000;
  // The window ends at the present millisecond, so an expiry equal to the current time must
  // already count as expired.
  const auto expired = add_undo(task, wt / "a.txt", "A", core::now_ms());
  const auto via_link = add_undo(task, wt / "link.txt", "evil", future);
  // This directory's name is the worktree's plus an x. It shares the whole worktree path as a text
  // prefix, so the check has to compare path components, not characters.
  const auto sibling = add_undo(task, fs::path(wt.string() + "x") / "f.txt", "evil", future);
  auto lower = add_undo(task, wt / "b.txt", "B", future);
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

  struct Case {
    std::string id;
    std::string expect;
  };
  const Case cases[] = {
      {"abc", R"("field":"undo_id","message":"undo id is not a valid ULID")"},
      {new_id(), R"("field":"undo_id","message":"no journal_undo entry with id )"},
      {lower, "no journal_undo entry with id " + lower},
      {expired, R"("field":"undo_id","message":"undo window has expired")"},
      {via_link, R"("field":"file_path","message":"journal_undo file_path is outside the task worktree")"},
      {sibling, R"("message":"journal_undo file_path is outside the task worktree")"},
  };
  for (const auto& c : cases) {
    auto r = ts.call("quick_mode_undo", {{"taskId", c.id}});
    EXPECT_NE(rejection_text(r).find(c.expect), std::string::npos) << c.id << " " << rejection_text(r);
  }
  // A refusal must leave no trace: the link's target keeps its text, the sibling directory is not
  // created, the entry stays, and no event is recorded.
  EXPECT_EQ(slurp(outside), "keep");
  EXPECT_FALSE(fs::exists(wt.string() + "x"));
  EXPECT_EQ(undo_rows(via_link), 1);
  EXPECT_TRUE(recorder->events().empty());
}

TEST_F(QuickModeCommands, ToggleGlobalAndProject) {
  const auto project = add_project();
  // An empty project id selects the global default. Toggling twice shows that the second call
  // replaces the stored value, which is kept as the text true or false.
  ASSERT_TRUE(ts.call("quick_mode_toggle", {{"projectId", ""}, {"enabled", true}}));
  ASSERT_TRUE(ts.call("quick_mode_toggle", {{"projectId", ""}, {"enabled", false}}));
  EXPECT_EQ(db().query_one("SELECT value FROM settings WHERE key = 'quick_mode_default'")->text(0).value(), "false");

  ASSERT_TRUE(ts.call("quick_mode_toggle", {{"projectId", project}, {"enabled", true}}));
  EXPECT_EQ(db().query_one("SELECT quick_mode_enabled FROM project WHERE id = ?1", {project})->int64(0).value(), 1);
  const auto nobody = new_id();
  // A well-formed id that matches no project still succeeds and is recorded as an event.
  ASSERT_TRUE(ts.call("quick_mode_toggle", {{"projectId", nobody}, {"enabled", true}}));

  // Two global calls, one for the project and one for the unknown id make four events.
  ASSERT_EQ(recorder->events().size(), 4u);
  EXPECT_EQ(recorder->events()[0].second,
            (nlohmann::json{{"project_id", ""}, {"enabled", true}, {"scope", "global"}}));
  EXPECT_EQ(recorder->events()[3].first, "quick_mode_toggled");
  EXPECT_EQ(recorder->events()[3].second,
            (nlohmann::json{{"project_id", nobody}, {"enabled", true}, {"scope", "project"}}));

  auto bad = ts.call("quick_mode_toggle", {{"projectId", "abc"}, {"enabled", true}});
  EXPECT_NE(rejection_text(bad).find("project_id is not a valid ULID"), std::string::npos);
  EXPECT_FALSE(ts.call("quick_mode_toggle", {{"projectId", ""}}));
  // Still four: neither the malformed id nor the call without `enabled` recorded anything.
  EXPECT_EQ(recorder->events().size(), 4u);
}

}  // namespace
}  // namespace zelk::desktop
