#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "byok/test_state.hpp"
#include "commands/hooks.hpp"
#include "db/db_pool.hpp"
#include "hooks/output_tail.hpp"
#include "hooks/recipe.hpp"
#include "zelk/core/ulid.hpp"

namespace zelk::desktop::hooks {
namespace {

using nlohmann::ordered_json;

class Hooks : public ::testing::Test {
 protected:
  void SetUp() override {
    worktree = ts.dir.path() / "wt";
    std::filesystem::create_directories(worktree);
    ASSERT_TRUE(db().execute("INSERT INTO project (id, name, path, created_at, updated_at) VALUES (?1, 'p', ?2, 1, 1)",
                             {project_id, (ts.dir.path() / "repo").string()}));
    ASSERT_TRUE(db().execute("INSERT INTO squad (id, project_id, name, source_branch, created_at) "
                             "VALUES (?1, ?2, 's', 'main', 1)",
                             {squad_id, project_id}));
    ASSERT_TRUE(db().execute("INSERT INTO task (id, squad_id, name, prompt, provider, worktree_path, worktree_branch, "
                             "created_at, updated_at) VALUES (?1, ?2, 't', 'p', 'claude_code', ?3, 'b', 1, 1)",
                             {task_id, squad_id, worktree.string()}));
  }
  db::DbPool& db() { return *ts.state->db; }
  void set_hooks(const std::string& json) {
    ASSERT_TRUE(db().execute("UPDATE project SET hooks_json = ?1 WHERE id = ?2", {json, project_id}));
  }
  CommandOutcome run(const std::string& id) { return ts.call("hooks_run_post_completion", {{"taskId", id}}); }
  std::vector<std::pair<int64_t, ordered_json>> journal() {
    auto rows = db().query("SELECT seq, payload, kind, run_id IS NULL FROM journal_entry WHERE task_id = ?1 ORDER BY seq",
                           {task_id});
    std::vector<std::pair<int64_t, ordered_json>> out;
    for (auto& r : *rows) {
      if (*r.int64(0) == 7) continue;  // the entry written before the run
      EXPECT_EQ(*r.text(2), "tool_call");
      EXPECT_EQ(*r.int64(3), 1);
      out.emplace_back(*r.int64(0), ordered_json::parse(*r.text(1)));
    }
    return out;
  }

  testing::TestState ts{register_hooks_commands};
  std::string project_id = core::Ulid::generate().to_string();
  std::string squad_id = core::Ulid::generate().to_string();
  std::string task_id = core::Ulid::generate().to_string();
  std::filesystem::path worktree;
};

TEST_F(Hooks, RunsEveryRecipeInOrderAndJournalsEach) {
  set_hooks(R"([{"name":"lint","command":"pwd; echo bad >&2; exit 3","timeoutSeconds":5,"failDisposition":"block_merge","x":1},
               ["test","test ! -t 0 && read -r line; echo \"[$line]\"",5,"warn_only"],
               {"name":"build","command":"kill -TERM $$; echo never","timeoutSeconds":5,"failDisposition":"warn_only"}])");
  ASSERT_TRUE(db().execute("INSERT INTO journal_entry (id, task_id, kind, seq, payload, created_at) "
                           "VALUES (?1, ?2, 'note', 7, '{}', 1)",
                           {core::Ulid::generate().to_string(), task_id}));
  auto out = run(task_id);
  ASSERT_TRUE(out) << testing::rejection_text(out);
  ASSERT_EQ(out->size(), 3u);
  const auto& first = (*out)[0];
  EXPECT_EQ(first["recipeName"], "lint");
  EXPECT_EQ(first["exitCode"], 3);
  EXPECT_EQ(first["stdoutTail"], worktree.string() + "\n");
  EXPECT_EQ(first["stderrTail"], "bad\n");
  EXPECT_EQ((*out)[1]["exitCode"], 0);
  EXPECT_EQ((*out)[1]["stdoutTail"], "[]\n");  // stdin is /dev/null
  EXPECT_EQ((*out)[2]["exitCode"], -1);
  EXPECT_EQ((*out)[2]["stdoutTail"], "");
  std::vector<std::string> keys;
  for (auto& [k, v] : first.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"recipeName", "exitCode", "stdoutTail", "stderrTail", "durationMs"}));

  auto j = journal();
  ASSERT_EQ(j.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(j[i].first, static_cast<int64_t>(8 + i));
    EXPECT_EQ(j[i].second.dump(), (*out)[i].dump());
  }
}

TEST_F(Hooks, TimeOutKillsTheGroupAndNamesTheConfiguredValue) {
  const auto marker = worktree / "survivor";
  set_hooks(R"([{"name":"slow","command":"(sleep 2; touch survivor) & echo started; sleep 30","timeoutSeconds":0,
                 "failDisposition":"warn_only"}])");
  auto out = run(task_id);
  ASSERT_TRUE(out) << testing::rejection_text(out);
  EXPECT_EQ((*out)[0]["exitCode"], -1);
  EXPECT_EQ((*out)[0]["stdoutTail"], "");
  EXPECT_EQ((*out)[0]["stderrTail"], "hook timeout after 0s");
  EXPECT_GE((*out)[0]["durationMs"].get<uint64_t>(), 1000u);
  EXPECT_LT((*out)[0]["durationMs"].get<uint64_t>(), 2000u);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(Hooks, KeysInTheOutputAreRedactedBeforeTheyAreJournaledOrReturned) {
  set_hooks(R"([{"name":"env","command":"echo ANTHROPIC_API_KEY=sk-ant-api03-secretsecret; echo sk-or-v1-abc >&2",
                 "timeoutSeconds":5,"failDisposition":"warn_only"}])");
  auto out = run(task_id);
  ASSERT_TRUE(out) << testing::rejection_text(out);
  EXPECT_EQ((*out)[0]["stdoutTail"], "ANTHROPIC_API_KEY=[REDACTED:anthropic]\n");
  EXPECT_EQ((*out)[0]["stderrTail"], "[REDACTED:openrouter]\n");
  auto j = journal();
  ASSERT_EQ(j.size(), 1u);
  EXPECT_EQ(j[0].second.dump(), (*out)[0].dump());
  EXPECT_EQ(j[0].second.dump().find("secret"), std::string::npos);
}

TEST_F(Hooks, MissingWorktreeIsAnOutcomePerRecipe) {
  std::filesystem::remove_all(worktree);
  set_hooks(R"([["a","true",1,"warn_only"],["b","true",1,"warn_only"]])");
  auto out = run(task_id);
  ASSERT_TRUE(out) << testing::rejection_text(out);
  ASSERT_EQ(out->size(), 2u);
  for (const auto& r : *out) {
    EXPECT_EQ(r["exitCode"], -1);
    EXPECT_TRUE(r["stderrTail"].get<std::string>().starts_with("hook spawn failed: ")) << r.dump();
  }
  EXPECT_EQ(journal().size(), 2u);
}

TEST_F(Hooks, ErrorsBeforeAnyHookRuns) {
  auto bad_id = run("not-a-ulid");
  EXPECT_EQ(testing::rejection_text(bad_id),
            R"({"kind":"validation","message":"validation failed on `task_id`: task_id is not a valid ULID",)"
            R"("details":{"field":"task_id","message":"task_id is not a valid ULID"}})");
  for (const std::string& id : {core::Ulid::generate().to_string(), [&] {
         std::string lower = task_id;
         for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
         return lower;
       }()}) {
    auto missing = run(id);
    ASSERT_FALSE(missing);
    EXPECT_NE(testing::rejection_text(missing).find(R"("kind":"db")"), std::string::npos) << testing::rejection_text(missing);
  }

  set_hooks("[]");
  auto empty = run(task_id);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->dump(), "[]");

  for (const std::string& bad : std::vector<std::string>{
           R"({"name":"a"})",
           R"([{"name":"a","command":"touch ran","failDisposition":"warn_only"}])",
           R"([{"name":"a","command":"touch ran","timeoutSeconds":1,"failDisposition":"maybe"}])",
           R"([{"name":"a","command":"touch ran","timeoutSeconds":-1,"failDisposition":"warn_only"}])",
           R"([{"name":"a","command":"touch ran","timeoutSeconds":1.5,"failDisposition":"warn_only"}])",
           R"([{"name":"a","command":"touch ran","timeoutSeconds":4294967296,"failDisposition":"warn_only"}])",
           R"([{"name":"a","name":"b","command":"touch ran","timeoutSeconds":1,"failDisposition":"warn_only"}])",
           R"([["a","touch ran",1]])",
           "[",
           // The reader would stop at the NUL and take the recipe before it.
           std::string(R"([["a","touch ran",1,"warn_only"]])") + '\0' + "[",
       }) {
    set_hooks(bad);
    auto r = run(task_id);
    ASSERT_FALSE(r) << bad;
    const auto text = testing::rejection_text(r);
    EXPECT_NE(text.find(R"("kind":"internal")"), std::string::npos) << text;
    EXPECT_NE(text.find("project hooks_json parse failed: "), std::string::npos) << text;
  }
  EXPECT_FALSE(std::filesystem::exists(worktree / "ran"));
  EXPECT_TRUE(journal().empty());
}

TEST(HookRecipes, RefusalsNameWhatIsWrong) {
  const std::pair<std::string, const char*> cases[] = {
      {R"([{"name":"a","name":"b","command":"c","timeoutSeconds":1,"failDisposition":"warn_only"}])",
       "duplicate field `name`"},
      // The key as written, also when it holds the characters a JSON pointer escapes.
      {R"([["a","c",1,"warn_only"],{"x/~y":0,"x/~y":1}])", "duplicate field `x/~y`"},
      {std::string(R"([["a","c",1,"warn_only"]])") + '\0' + "[", "NUL byte at offset 25"},
      {R"({"name":"a"})", "expected a JSON array of hook recipes"},
      {R"([["a","c",1]])", "recipe 0: expected an array of 4 elements"},
  };
  for (const auto& [text, reason] : cases) {
    auto got = parse_hook_recipes(text);
    ASSERT_FALSE(got) << reason;
    EXPECT_EQ(got.error(), reason);
  }
}

TEST(HookOutputTail, KeepsTheLast1024Characters) {
  EXPECT_EQ(hook_output_tail(std::string(1500, 'a') + "z"), std::string(1023, 'a') + "z");
  EXPECT_EQ(hook_output_tail("ok\xff"), "ok\xEF\xBF\xBD");
  std::string wide;
  for (int i = 0; i < 1100; ++i) wide += "\xC3\xA9";  // é
  EXPECT_EQ(hook_output_tail(wide), wide.substr(2 * 76));
  EXPECT_EQ(hook_output_tail(""), "");
}

}  // namespace
}  // namespace zelk::desktop::hooks
