#include "tools/decision_search.hpp"
#include "tools/table.hpp"

#include "embeddings/embedder.hpp"
#include "embeddings/ollama_embedder.hpp"
#include "fixtures.hpp"
#include "ollama_stand_in.hpp"
#include "zelk/core/log.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>

namespace zelk::mcp {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;
using testing::query_text;

// The ids have to pass the tools' ULID check: 26 characters from an alphabet without I, L, O and
// U, hence `PR0JECT` with a zero and `SQVAD` with a V.
constexpr const char* kProject = "01HVPR0JECT000000000000001";
constexpr const char* kOtherProject = "01HVPR0JECT000000000000002";
constexpr const char* kSquad = "01HVSQVAD00000000000000001";
constexpr const char* kT1 = "01HVTASK000000000000000001";
constexpr const char* kT2 = "01HVTASK000000000000000002";
constexpr const char* kT3 = "01HVTASK000000000000000003";
// Well formed but never inserted, so it gets past the ULID check and reaches the lookup. It serves
// as an unknown project id as well as an unknown task id.
constexpr const char* kMissing = "01HVTASK000000000000000009";

// Writes a vector as an SQL blob literal, using the tools' own byte layout so that seeded rows
// read like logged ones. Two digits per byte are needed: a byte of 10 must become `0A`, or the
// literal would shift.
std::string hex_blob(const std::vector<float>& v) {
  std::string out = "X'";
  for (uint8_t b : tools::embedding_bytes(v)) out += fmt::format("{:02X}", b);
  return out + "'";
}

// A migrated database with one project, one squad and three tasks, and a context over it.
class World {
 public:
  // Without an embedder the local test model is loaded; tests that need chosen vectors pass their
  // own. `vec_flag` goes unchanged into the context and is off unless a test asks for it.
  explicit World(std::shared_ptr<Embedder> embedder = nullptr, bool vec_flag = false) {
    testing::create_migrated_db(db);
    fs::create_directories(root);
    // The second project leaves its git columns unset, which the project context test relies on to
    // see null. Doubled braces are fmt escapes for the JSON text in `git_provider`.
    sql(fmt::format(
        "INSERT INTO project (id, name, path, git_provider, git_owner, git_repo, branch_protection_enabled, "
        "quick_mode_enabled, created_at, updated_at) VALUES ('{}', 'repo', '{}', '{{\"kind\":\"git_hub\"}}', 'acme', "
        "'tool', 1, 0, 100, 200);"
        "INSERT INTO project (id, name, path, created_at, updated_at) VALUES ('{}', 'other', '/elsewhere', 1, 1);"
        "INSERT INTO squad (id, project_id, name, status, source_branch, created_at) VALUES ('{}', '{}', 'sprint', "
        "'running', 'main', 300);",
        kProject, root, kOtherProject, kSquad, kProject));
    // Positions run against insertion and id order: beta has 0 and alpha 1. A listing sorted by
    // anything but position would therefore show alpha first and fail.
    const char* tasks[][4] = {{kT1, "alpha", "running", "1"}, {kT2, "beta", "running", "0"}, {kT3, "gamma", "queued", "2"}};
    // `kanban_column` is `running` for all three tasks, gamma included, so tests can tell it apart
    // from `status`.
    for (auto& t : tasks)
      sql(fmt::format("INSERT INTO task (id, squad_id, name, prompt, provider, worktree_path, worktree_branch, status, "
                      "position, kanban_column, created_at, updated_at) VALUES ('{}', '{}', '{}', 'do {}', "
                      "'claude_code', '/w/{}', 'zelk/{}', '{}', {}, 'running', 400, 500);",
                      t[0], kSquad, t[1], t[1], t[1], t[1], t[2], t[3]));
    if (!embedder) {
      auto e = embedder_from_config({"onnx", testing::model_path(), testing::tokenizer_json_path(), ""});
      EXPECT_TRUE(e) << e.error().report();
      embedder = *e;
    }
    auto pool = Pool::open(*parse_connect_url("sqlite://" + db));
    EXPECT_TRUE(pool) << pool.error();
    // The channel has two ends: the receiver moves into the context, and the sender is kept as a
    // member so that it lives as long as the context.
    auto [s, r] = ConfigChannel::create(default_config());
    sender_.emplace(std::move(s));
    ctx_.emplace(ServerContext{*pool, embedder, std::move(r), vec_flag});
  }

  // Both helpers go by the database path, not through the context's pool, so `one` sees what a
  // tool has committed rather than its open transaction.
  void sql(const std::string& text) { testing::exec_sql(db, text); }
  std::string one(const std::string& text) { return query_text(db, text); }

  // The tool's value, or its error message as a JSON string.
  json call(const std::string& tool, const json& args) {
    // Success and failure share one return type, so tests that go on to read fields first assert
    // `is_object()`; otherwise an error text would be indexed like an object.
    auto r = dispatch_tool_call(*ctx_, tool, args);
    if (!r) return r.error().message;
    return *r;
  }

  // Has to stay the first member: `db` and `root` are initialised from it, and since members are
  // destroyed in reverse order, the directory outlives the context that has the database open.
  testing::TempDir dir;
  std::string db = dir.file("db.sqlite");
  std::string root = dir.file("repo");

 private:
  // Optional because it can be filled only in the constructor body, once the database is migrated
  // and the channel exists. The context is declared after it and so is destroyed before it.
  std::optional<ConfigChannel::Sender> sender_;
  std::optional<ServerContext> ctx_;
};

}  // namespace

TEST(TaskTools, GetTask) {
  World w;
  // Objects compare by key, so the order of the fields in the expected text does not matter, but a
  // missing or extra field fails.
  EXPECT_EQ(w.call("zelk.get_task", {{"task_id", kT1}}),
            json::parse(fmt::format(R"({{"created_at":400,"id":"{}","kanban_column":"running","name":"alpha",
              "position":1,"prompt":"do alpha","provider":"claude_code","squad_id":"{}","status":"running",
              "updated_at":500,"worktree_branch":"zelk/alpha","worktree_path":"/w/alpha"}})",
                                    kT1, kSquad)));
  // Arguments may also come as an array, matched to the record's fields by position.
  EXPECT_EQ(w.call("zelk.get_task", json::array({kT1}))["id"], kT1);
  EXPECT_EQ(w.call("zelk.get_task", {{"task_id", kMissing}}), nullptr);
  // A lower-case id passes the ULID check, yet SQLite compares text by case, so the lookup finds
  // nothing and the answer is null, not an error.
  std::string lower = kT1;
  for (char& c : lower) c = static_cast<char>(std::tolower(c));
  EXPECT_EQ(w.call("zelk.get_task", {{"task_id", lower}}), nullptr);  // bound as given
  // The length is right at 26 characters, but the final `I` is not in the ULID alphabet.
  EXPECT_EQ(w.call("zelk.get_task", {{"task_id", "01HVTASK00000000000000000I"}}),
            "task_id is not a ULID: 01HVTASK00000000000000000I");
}

TEST(TaskTools, UpdateStatusJournalsEveryChange) {
  World w;
  // An entry of another kind with seq 4 shows that the numbering is shared by all kinds: the first
  // status change below must get 5, not 1.
  w.sql(fmt::format("INSERT INTO journal_entry (id, task_id, kind, seq, payload, created_at) VALUES "
                    "('01HVJ0VRNA1000000000000001', '{}', 'tool_call', 4, '{{}}', 1);",
                    kT1));
  json r = w.call("zelk.update_task_status", {{"task_id", kT1}, {"status", "completed"}});
  ASSERT_TRUE(r.is_object()) << r;
  EXPECT_EQ(r["from"], "running");
  EXPECT_EQ(r["to"], "completed");
  EXPECT_EQ(r["task_id"], kT1);
  const std::string entry = r["journal_entry_id"];
  // Joining the columns checks them in one comparison; `run_id IS NULL` is turned into 1 first,
  // because a NULL in the join would make the whole result NULL.
  EXPECT_EQ(w.one(fmt::format("SELECT seq || '|' || kind || '|' || payload || '|' || (run_id IS NULL) FROM "
                              "journal_entry WHERE id = '{}'",
                              entry)),
            R"(5|status|{"from":"running","to":"completed"}|1)");
  // The leading 1 says that task and journal entry carry the same timestamp. The closing `running`
  // is the kanban column, which a status change leaves alone.
  EXPECT_EQ(w.one(fmt::format("SELECT (t.updated_at = j.created_at) || t.status || t.kanban_column FROM task t, "
                              "journal_entry j WHERE t.id = '{}' AND j.id = '{}'",
                              kT1, entry)),
            "1completedrunning");
  // Setting the status a task already has is not skipped: it is journaled from `completed` to
  // `completed` and takes seq 6.
  json again = w.call("zelk.update_task_status", json::array({kT1, "completed"}));
  EXPECT_EQ(again["from"], "completed");
  EXPECT_EQ(w.one("SELECT MAX(seq) FROM journal_entry"), "6");

  struct Case {
    json args;
    std::string error;
  };
  // The last case has both a bad id and a bad status and expects the id's message, which pins the
  // order of the checks.
  const Case cases[] = {
      {{{"task_id", kT1}, {"status", "Running"}},
       "status `Running` not in allowed set: [\"pending\", \"queued\", \"running\", \"paused\", \"completed\", "
       "\"cancelled\", \"failed\", \"awaiting_review\"]"},
      {{{"task_id", kT1}, {"status", "approved"}}, "status `approved` not in allowed set: [\"pending\", \"queued\", "
                                                   "\"running\", \"paused\", \"completed\", \"cancelled\", \"failed\", "
                                                   "\"awaiting_review\"]"},
      {{{"task_id", kMissing}, {"status", "failed"}}, std::string("task `") + kMissing + "` not found"},
      {{{"task_id", "x"}, {"status", "Running"}}, "task_id is not a ULID: x"},
  };
  for (const auto& c : cases) EXPECT_EQ(w.call("zelk.update_task_status", c.args), c.error);
  // The seeded entry and the two successful calls make three; the four refused calls wrote
  // nothing.
  EXPECT_EQ(w.one("SELECT COUNT(*) FROM journal_entry"), "3");
}

// The trigger lets the status update run and then aborts the journal insert. Reading the old
// status afterwards proves that both belong to one transaction.
TEST(TaskTools, FailedJournalInsertKeepsTheStatus) {
  World w;
  w.sql("CREATE TRIGGER no_journal BEFORE INSERT ON journal_entry BEGIN SELECT RAISE(ABORT, 'journal closed'); END;");
  json r = w.call("zelk.update_task_status", {{"task_id", kT1}, {"status", "failed"}});
  EXPECT_EQ(r, "error returned from database: (code: 1811) journal closed");
  EXPECT_EQ(w.one(fmt::format("SELECT status FROM task WHERE id = '{}'", kT1)), "running");
}


TEST(TaskTools, TextThatIsNotUtf8IsADecodeFailure) {
  World w;
  // Three ASCII bytes followed by FF, a byte that UTF-8 never uses, so decoding stops at index 3.
  w.sql(fmt::format("UPDATE task SET status = CAST(X'72756EFF' AS TEXT) WHERE id = '{}';", kT1));
  const std::string want = "error occurred while decoding column 7: invalid utf-8 sequence of 1 bytes from index 3";
  EXPECT_EQ(w.call("zelk.get_task", {{"task_id", kT1}}), want);
  // The same bad value is column 7 in the SELECT of `get_task` but column 1 here, where just id
  // and status are read. The old status must decode before the update runs, hence no journal
  // entry.
  EXPECT_EQ(w.call("zelk.update_task_status", {{"task_id", kT1}, {"status", "failed"}}),
            "error occurred while decoding column 1: invalid utf-8 sequence of 1 bytes from index 3");
  EXPECT_EQ(w.one("SELECT COUNT(*) FROM journal_entry"), "0");
}
TEST(TaskTools, ActiveTasksAndReviewRequests) {
  World w;
  json active = w.call("zelk.list_active_tasks", {{"squad_id", kSquad}});
  // Beta comes before alpha by position, and gamma is absent because it is queued.
  EXPECT_EQ(active, json::parse(fmt::format(R"([{{"id":"{}","name":"beta","position":0,"provider":"claude_code",
    "status":"running"}},{{"id":"{}","name":"alpha","position":1,"provider":"claude_code","status":"running"}}])",
                                            kT2, kT1)));
  // A well-formed but unknown squad is an empty list; only a malformed id is an error.
  EXPECT_EQ(w.call("zelk.list_active_tasks", {{"squad_id", "01HVSQVAD00000000000000009"}}), json::array());
  EXPECT_EQ(w.call("zelk.list_active_tasks", {{"squad_id", "short"}}), "squad_id is not a ULID: short");

  // The blanks around the reason are deliberate: the blank check must not trim what gets stored.
  // The task is queued, so a review can be asked for work that is not running.
  json r = w.call("zelk.request_human_review", {{"task_id", kT3}, {"reason", " check the migration "}, {"context", {{"pr", 7}}}});
  ASSERT_TRUE(r.is_object()) << r;
  EXPECT_EQ(r["new_status"], "awaiting_review");
  EXPECT_EQ(w.one(fmt::format("SELECT payload FROM journal_entry WHERE id = '{}'", r["journal_entry_id"].get<std::string>())),
            R"({"context":{"pr":7},"reason":" check the migration ","review_requested":true})");
  EXPECT_EQ(w.one(fmt::format("SELECT status FROM task WHERE id = '{}'", kT3)), "awaiting_review");
  // The task is already awaiting review, and the second request still succeeds with seq 2. The
  // omitted context must appear as null in the payload.
  json plain = w.call("zelk.request_human_review", {{"task_id", kT3}, {"reason", "again"}});
  EXPECT_EQ(w.one(fmt::format("SELECT payload || seq FROM journal_entry WHERE id = '{}'",
                              plain["journal_entry_id"].get<std::string>())),
            R"({"context":null,"reason":"again","review_requested":true}2)");
  // U+3000 is the ideographic space, so the blank check has to know Unicode spaces and not just
  // ASCII ones.
  EXPECT_EQ(w.call("zelk.request_human_review", {{"task_id", kT1}, {"reason", " \t\u3000"}}), "reason must be non-empty");
  EXPECT_EQ(w.call("zelk.request_human_review", {{"task_id", kMissing}, {"reason", "r"}}),
            std::string("task `") + kMissing + "` not found");
  // Two requests succeeded, and neither refusal left an entry behind.
  EXPECT_EQ(w.one("SELECT COUNT(*) FROM journal_entry"), "2");
}

TEST(ProjectContextTool, ProjectAndRecentSquads) {
  World w;
  // Creation times run from 1000 to 1059, all later than the squad seeded at 300. The project then
  // has 61 squads, enough to exceed both the default limit and the cap.
  for (int i = 0; i < 60; ++i)
    w.sql(fmt::format("INSERT INTO squad (id, project_id, name, status, source_branch, created_at) VALUES "
                      "('01HVSQVAD000000000000001{:02}', '{}', 's{}', 'pending', 'dev', {});",
                      i, kProject, i, 1000 + i));
  json r = w.call("zelk.get_project_context", {{"project_id", kProject}, {"squad_limit", 2}});
  // The newest squads come first, s59 and then s58. The integer flags turn into booleans, while
  // `git_provider` stays a string that holds JSON text and is not nested as an object.
  EXPECT_EQ(r, json::parse(fmt::format(R"({{"project":{{"branch_protection_enabled":true,"created_at":100,
    "git_owner":"acme","git_provider":"{{\"kind\":\"git_hub\"}}","git_repo":"tool","id":"{}","name":"repo",
    "path":"{}","quick_mode_enabled":false,"updated_at":200}},"recent_squads":[
    {{"created_at":1059,"id":"01HVSQVAD00000000000000159","name":"s59","source_branch":"dev","status":"pending"}},
    {{"created_at":1058,"id":"01HVSQVAD00000000000000158","name":"s58","source_branch":"dev","status":"pending"}}]}})",
                                       kProject, w.root)));
  // Of 61 squads, no limit gives 20, a limit of 200 is cut to 50, and a limit of 0 is honoured as
  // an empty list instead of falling back to the default.
  EXPECT_EQ(w.call("zelk.get_project_context", {{"project_id", kProject}})["recent_squads"].size(), 20u);
  EXPECT_EQ(w.call("zelk.get_project_context", {{"project_id", kProject}, {"squad_limit", 200}})["recent_squads"].size(), 50u);
  EXPECT_EQ(w.call("zelk.get_project_context", {{"project_id", kProject}, {"squad_limit", 0}})["recent_squads"], json::array());
  json other = w.call("zelk.get_project_context", {{"project_id", kOtherProject}});
  // Columns left unset come back as null, and a project without squads still gets an empty array.
  EXPECT_EQ(other["project"]["git_provider"], nullptr);
  EXPECT_EQ(other["recent_squads"], json::array());
  EXPECT_EQ(w.call("zelk.get_project_context", {{"project_id", kMissing}}), std::string("project `") + kMissing + "` not found");
  EXPECT_EQ(w.call("zelk.get_project_context", {{"project_id", "p"}}), "project_id is not a ULID: p");
}

TEST(DecisionTools, LogStoresTheRowAndItsEmbedding) {
  World w;
  json r = w.call("zelk.log_decision", {{"project_id", kProject}, {"task_id", kT1}, {"kind", "manual"},
                                        {"summary", " Use SQLite "}, {"rationale", "for storage"}, {"files_referenced", {"a.rs", "b.rs"}}});
  ASSERT_TRUE(r.is_object()) << r;
  EXPECT_EQ(r["embedded"], true);
  EXPECT_EQ(r["vec_indexed"], false);
  const std::string id = r["decision_id"];
  // Text is stored with its outer blanks, the file list as JSON text, and the vector as 1536
  // bytes, which is 384 floats of 4 bytes.
  EXPECT_EQ(w.one(fmt::format("SELECT task_id || '|' || kind || '|' || summary || '|' || rationale || '|' || "
                              "files_referenced || '|' || length(embedding) FROM decision WHERE id = '{}'",
                              id)),
            std::string(kT1) + "|manual| Use SQLite |for storage|[\"a.rs\",\"b.rs\"]|1536");
  // An omitted task becomes NULL, an empty rationale stays an empty string and omitted files
  // become `[]`. A NULL in either of the last two would turn the joined result below into NULL.
  json bare = w.call("zelk.log_decision", {{"project_id", kProject}, {"kind", "auto_capture"}, {"summary", "cache"}, {"rationale", ""}});
  EXPECT_EQ(w.one(fmt::format("SELECT (task_id IS NULL) || '|' || rationale || '|' || files_referenced FROM decision "
                              "WHERE id = '{}'",
                              bare["decision_id"].get<std::string>())),
            "1||[]");
  struct Case {
    json args;
    std::string error;
  };
  // The fourth case is wrong in every argument and expects the project id's message, so that check
  // comes first. The last case passes the argument checks and is stopped by the database's foreign
  // key, not by a lookup of the project.
  const Case cases[] = {
      {{{"project_id", kProject}, {"kind", "Manual"}, {"summary", "s"}},
       "kind `Manual` not in allowed set: [\"tool_call\", \"disposition_approve\", \"disposition_discard\", "
       "\"disposition_merge\", \"manual\", \"auto_capture\"]"},
      {{{"project_id", kProject}, {"kind", "manual"}, {"summary", "  "}}, "summary must be non-empty"},
      {{{"project_id", kProject}, {"task_id", "t"}, {"kind", "manual"}, {"summary", "s"}}, "task_id is not a ULID: t"},
      {{{"project_id", "p"}, {"task_id", "t"}, {"kind", "x"}, {"summary", ""}}, "project_id is not a ULID: p"},
      {{{"project_id", kMissing}, {"kind", "manual"}, {"summary", "s"}},
       "error returned from database: (code: 787) FOREIGN KEY constraint failed"},
  };
  for (const auto& c : cases) EXPECT_EQ(w.call("zelk.log_decision", c.args), c.error);
  EXPECT_EQ(w.one("SELECT COUNT(*) FROM decision"), "2");
}

TEST(DecisionTools, SearchFindsDecisionsByMeaning) {
  World w;
  for (const char* s : {"retry network calls", "use sqlite for storage", "lru cache eviction policy"})
    ASSERT_TRUE(w.call("zelk.log_decision", {{"project_id", kProject}, {"kind", "manual"}, {"summary", s}}).is_object());
  // This would be the exact match for the query below, but it belongs to another project; the
  // first hit must still be `use sqlite for storage`.
  w.call("zelk.log_decision", {{"project_id", kOtherProject}, {"kind", "manual"}, {"summary", "sqlite storage"}});
  // One byte short of the 1536 that a vector of the model takes, so the row cannot be compared and
  // has to be left out without failing the search.
  w.sql(fmt::format("INSERT INTO decision (id, project_id, kind, summary, embedding, created_at) VALUES "
                    "('01HVDEC1S10N00000000000001', '{}', 'manual', 'short blob', zeroblob(1535), 1);",
                    kProject));
  json r = w.call("zelk.search_decisions", {{"project_id", kProject}, {"query", "sqlite storage"}, {"k", 2}});
  ASSERT_TRUE(r.is_object()) << r;
  EXPECT_EQ(r["used_fallback"], true);
  ASSERT_EQ(r["hits"].size(), 2u);
  EXPECT_EQ(r["hits"][0]["summary"], "use sqlite for storage");
  EXPECT_LT(r["hits"][0]["distance"].get<double>(), r["hits"][1]["distance"].get<double>());
  // Three hits under the default `k`: neither the other project's row nor the short blob is
  // counted.
  EXPECT_EQ(w.call("zelk.search_decisions", {{"project_id", kProject}, {"query", "sqlite"}})["hits"].size(), 3u);
  // Asking for no hits is valid and still reports the fallback when the vector flag is off;
  // compare the test with the flag on.
  EXPECT_EQ(w.call("zelk.search_decisions", {{"project_id", kProject}, {"query", "q"}, {"k", 0}}),
            json::parse(R"({"hits":[],"used_fallback":true})"));
  EXPECT_EQ(w.call("zelk.search_decisions", {{"project_id", kProject}, {"query", " "}}), "query must be non-empty");
  // Both arguments are bad, and the project id is reported first.
  EXPECT_EQ(w.call("zelk.search_decisions", {{"project_id", "P"}, {"query", " "}}), "project_id is not a ULID: P");
}

TEST(DecisionTools, CosineOrderingAndTies) {
  testing::OllamaStandIn ollama;
  World w(std::make_shared<OllamaEmbedder>(ollama.url()));
  struct Row {
    const char* id;
    std::vector<float> v;
  };
  // Inserted in this order; equal distances keep it.
  const Row rows[] = {
      {"01HVDEC000000000000000000B", {0, 1}},      // 1
      {"01HVDEC000000000000000000A", {1, 0}},      // 0
      {"01HVDEC000000000000000000E", {0, 0}},      // zero norm: 1
      {"01HVDEC000000000000000000D", {-2, 0}},     // 2
      {"01HVDEC000000000000000000C", {3, 0}},      // 0, after A
      {"01HVDEC000000000000000000F", {1, 0, 9}},   // another length: never compared
  };
  for (const auto& r : rows)
    w.sql(fmt::format("INSERT INTO decision (id, project_id, kind, summary, embedding, created_at) VALUES ('{}', '{}', "
                      "'manual', 's', {}, 7);",
                      r.id, kProject, hex_blob(r.v)));
  // Five bytes are not a whole number of 4-byte floats, so this blob cannot be a vector of any
  // length and must be missing from the hits.
  w.sql(fmt::format("INSERT INTO decision (id, project_id, kind, summary, embedding, created_at) VALUES "
                    "('01HVDEC000000000000000000G', '{}', 'manual', 's', X'0102030405', 7);",
                    kProject));
  // With query [1,0] the distance is 1 minus the cosine: [3,0] gives 0 because length does not
  // count, [0,1] gives 1 and [-2,0] gives 2.
  ollama.reply(200, R"({"embedding":[1,0]})");
  json r = w.call("zelk.search_decisions", {{"project_id", kProject}, {"query", "anything"}});
  ASSERT_TRUE(r.is_object()) << r;
  std::vector<std::string> ids;
  std::vector<double> dist;
  for (const auto& h : r["hits"]) {
    ids.push_back(h["decision_id"]);
    dist.push_back(h["distance"]);
  }
  // A and C tie at 0, B and E at 1, and each pair keeps its insertion order. F and G are absent,
  // although the default `k` would have room for them.
  EXPECT_EQ(ids, (std::vector<std::string>{"01HVDEC000000000000000000A", "01HVDEC000000000000000000C",
                                           "01HVDEC000000000000000000B", "01HVDEC000000000000000000E",
                                           "01HVDEC000000000000000000D"}));
  EXPECT_EQ(dist, (std::vector<double>{0, 0, 1, 1, 2}));
  // B and E compete for the third place at distance 1, so cutting the list to three must not
  // disturb the order of ties.
  json top = w.call("zelk.search_decisions", {{"project_id", kProject}, {"query", "anything"}, {"k", 3}});
  ASSERT_EQ(top["hits"].size(), 3u);
  EXPECT_EQ(top["hits"][2]["decision_id"], "01HVDEC000000000000000000B");  // the heap keeps the row order of ties
  EXPECT_EQ(r["hits"][0], json::parse(R"({"created_at":7,"decision_id":"01HVDEC000000000000000000A","distance":0.0,
                                          "kind":"manual","summary":"s"})"));

  // A failing embedder: logging goes on without a vector, searching fails.
  ollama.reply(500, "");
  json logged = w.call("zelk.log_decision", {{"project_id", kProject}, {"kind", "manual"}, {"summary", "s"}});
  EXPECT_EQ(logged["embedded"], false);
  EXPECT_EQ(logged["vec_indexed"], false);
  // A search has nothing to compare without a query vector, so here the embedder's error is the
  // answer. Just its beginning is checked.
  json failed = w.call("zelk.search_decisions", {{"project_id", kProject}, {"query", "q"}});
  EXPECT_EQ(failed.get<std::string>().rfind("HTTP status server error (500", 0), 0u) << failed;
}

TEST(DecisionSearch, TotalOrderOfDistances) {
  using tools::DecisionHit;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<DecisionHit> hits;
  // Each hit's id is its index here. By sign and size the order is -NaN (6), -inf (8), -0 (4), +0
  // (7), 0.1, 0.2, the two 0.5 in their given order (0, 3), inf (9), NaN (2). An ordinary `<`
  // would leave NaN unordered, which breaks the rules a sort depends on.
  const float d[] = {0.5f, 0.1f, nan, 0.5f, -0.0f, 0.2f, -nan, 0.0f, -inf, inf};
  for (size_t i = 0; i < std::size(d); ++i) hits.push_back({std::to_string(i), d[i], "", "", 0});
  tools::order_search_hits(hits);
  std::vector<std::string> order;
  for (auto& h : hits) order.push_back(h.decision_id);
  EXPECT_EQ(order, (std::vector<std::string>{"6", "8", "4", "7", "1", "5", "0", "3", "9", "2"}));
  // The bounded heap keeps the same order whatever order rows come in.
  tools::TopHits top(3);
  // The second argument is the row and the third breaks ties before it. Rows 9, 4 and 1 fill the
  // three places, row 7 pushes out the NaN of row 1, and row 8 pushes out row 9. Sorted, 0.1 comes
  // first, then 7 (tie value 1) before 4 (tie value 2).
  top.offer(0.5f, 9, 2);
  top.offer(0.5f, 4, 2);
  top.offer(nan, 1, 0);
  top.offer(0.5f, 7, 1);
  top.offer(0.1f, 8, 5);
  std::vector<int64_t> kept;
  for (const auto& s : top.take_sorted()) kept.push_back(s.row);
  EXPECT_EQ(kept, (std::vector<int64_t>{8, 7, 4}));
  // The dot product is 24 and both norms are 5, so the distance is about 0.04. Comparing with
  // EXPECT_EQ demands identical results from all three ways of computing it, not merely close
  // ones.
  const std::vector<float> q{3, 4}, r{4, 3};
  EXPECT_EQ(tools::CosineQuery(q).distance(r), tools::cosine_distance(q, r));
  EXPECT_EQ(tools::CosineQuery(q).distance_of_bytes(tools::embedding_bytes(r).data()), tools::cosine_distance(q, r));
  // Vectors of different length get the neutral distance 1 instead of an error or a read past the
  // end.
  EXPECT_EQ(tools::cosine_distance(std::vector<float>{}, std::vector<float>{1.0f}), 1.0f);
  EXPECT_EQ(tools::cosine_distance(std::vector<float>{1, 0}, std::vector<float>{-1, 0}), 2.0f);
}

TEST(DecisionTools, VectorFlagWithoutAUsableTableFallsBack) {
  // The flag is on, but the migrated database offers no usable vector table, so both tools have to
  // carry on without it.
  World w(nullptr, true);
  json logged = w.call("zelk.log_decision", {{"project_id", kProject}, {"kind", "manual"}, {"summary", "wal mode"}});
  ASSERT_TRUE(logged.is_object()) << logged;
  EXPECT_EQ(logged["embedded"], true);
  // Failing to index must not lose the decision: the row and its embedding are kept, and just this
  // flag reports it.
  EXPECT_EQ(logged["vec_indexed"], false);
  EXPECT_EQ(w.one("SELECT COUNT(*) FROM decision"), "1");
  json found = w.call("zelk.search_decisions", {{"project_id", kProject}, {"query", "wal"}});
  EXPECT_EQ(found["used_fallback"], true);
  EXPECT_EQ(found["hits"].size(), 1u);
  // With the flag on, an empty request reports no fallback, whereas the same request with the flag
  // off reports one.
  EXPECT_EQ(w.call("zelk.search_decisions", {{"project_id", kProject}, {"query", "wal"}, {"k", 0}})["used_fallback"], false);
}

TEST(DecisionTools, CosineFallbackOverTenThousandDecisions) {
  World w;
  // The fixed seed gives the same vectors on each run of a build, so a failure can be repeated.
  std::mt19937 rng(7);
  std::normal_distribution<float> normal;
  // All the rows go into one transaction; committing ten thousand inserts one by one would be far
  // slower.
  std::string sql = "BEGIN;";
  for (int i = 0; i < 10'000; ++i) {
    std::vector<float> v(kEmbeddingDim);
    for (float& x : v) x = normal(rng);
    // Scaled to unit length, so the noise differs from the query by direction alone.
    normalize_in_place(v);
    sql += fmt::format("INSERT INTO decision (id, project_id, kind, summary, embedding, created_at) VALUES "
                       "('01HVBVRK{:018}', '{}', 'manual', 'noise', {}, {});",
                       i, kProject, hex_blob(v), i);
  }
  w.sql(sql + "COMMIT;");
  // Logged through the tool so that its vector comes from the model; searching for the same text
  // later has to give distance 0.
  ASSERT_TRUE(w.call("zelk.log_decision", {{"project_id", kProject}, {"kind", "manual"}, {"summary", "refresh token"}}).is_object());
  // Equal vectors in every part of the split scan: ties still come by creation time.
  std::vector<float> twin(kEmbeddingDim, 0.0f);
  twin[5] = 1.0f;  // where the test model puts "the"
  // Inserted out of time order and far apart in time. Four twins compete for three places, so the
  // one created at 9000 has to drop out whichever part of the scan finds it.
  for (int at : {9000, 10, 5000, 2500})
    w.sql(fmt::format("INSERT INTO decision (id, project_id, kind, summary, embedding, created_at) VALUES "
                      "('01HVTW1N{:018}', '{}', 'manual', 'twin', {}, {});",
                      at, kProject, hex_blob(twin), at));
  // Starts after the seeding, so the count below covers the ties search alone.
  zelk::core::log::Capture logs;
  json ties = w.call("zelk.search_decisions", {{"project_id", kProject}, {"query", "the"}, {"k", 3}});
  // Proves that the scan really was split; without this the tie checks could pass on a single
  // connection and show nothing about merging the parts.
  EXPECT_EQ(logs.count_message("decision scan split over connections"), 1u);
  ASSERT_EQ(ties["hits"].size(), 3u) << ties;
  EXPECT_EQ(ties["hits"][0]["created_at"], 10);
  EXPECT_EQ(ties["hits"][1]["created_at"], 2500);
  EXPECT_EQ(ties["hits"][2]["created_at"], 5000);
  // A `k` of 1000 is cut to 50, although more than ten thousand rows could match.
  json r = w.call("zelk.search_decisions", {{"project_id", kProject}, {"query", "refresh token"}, {"k", 1000}});
  ASSERT_EQ(r["hits"].size(), 50u);
  EXPECT_EQ(r["hits"][0]["summary"], "refresh token");
  EXPECT_EQ(r["hits"][0]["distance"], 0.0);
  // Neighbours may be equal but never decrease, which checks the merged order over all fifty hits.
  for (size_t i = 1; i < r["hits"].size(); ++i)
    EXPECT_LE(r["hits"][i - 1]["distance"].get<double>(), r["hits"][i]["distance"].get<double>());
}

TEST(ResourceTools, DeclareChecksEveryItemFirst) {
  World w;
  fs::create_directories(w.root + "/src");
  fs::create_directories(w.dir.file("outside"));
  // The link sits inside the root but leads out of it, so a check of the path text alone would
  // accept `escape/secret`.
  fs::create_directory_symlink(w.dir.file("outside"), w.root + "/escape");
  const std::string link_root = w.dir.file("link");
  fs::create_directory_symlink(w.root, link_root);
  // Links whose targets do not exist: one leading out of the root, one inside it.
  fs::create_symlink(w.dir.file("not-yet-outside/file"), w.root + "/dangling");
  // The target is missing but would lie inside the root, so it has to be accepted, while
  // `dangling` leads outside and is refused.
  fs::create_symlink("src/later.rs", w.root + "/soon");

  auto declare = [&](json items) { return w.call("zelk.declare_resources", {{"task_id", kT1}, {"resources", items}}); };
  // Four accepted forms: relative, absolute under the root, glob, and `a/..b`, whose segment just
  // starts with two dots and is no step upwards.
  json ok = declare({{{"path", "./a"}, {"intent", "exclusive"}},
                     {{"path", w.root + "/src/a.rs"}, {"intent", "write"}, {"exclusive", true}},
                     {{"path", "src/**/*.rs"}, {"intent", "read"}, {"glob", true}},
                     {{"path", "a/..b"}, {"intent", "read_write"}}});
  EXPECT_EQ(ok, json::parse(fmt::format(R"({{"inserted":4,"task_id":"{}"}})", kT1)));
  // Paths are stored as they were given, `./` included. The digits are glob and then exclusive:
  // the intent `exclusive` does not set the exclusive column, so the first row ends in 00 and the
  // second in 01.
  EXPECT_EQ(w.one("SELECT group_concat(path || ':' || intent || ':' || glob || exclusive, ' ') FROM declared_resource"),
            "./a:exclusive:00 " + w.root + "/src/a.rs:write:01 src/**/*.rs:read:10 a/..b:read_write:00");
  // The whole call shares one timestamp.
  EXPECT_EQ(w.one("SELECT COUNT(DISTINCT declared_at) FROM declared_resource"), "1");

  struct Case {
    json item;
    std::string error;
  };
  // The `-sibling` case shows that the root must match by whole segments, because its text also
  // begins with the root's. The NUL case passes its length of 9, since a plain literal would end
  // at the NUL. An absolute path through an outward link gets the absolute-path message, a
  // relative one the symbolic-link message.
  const Case cases[] = {
      {{{"path", "src/a.rs"}, {"intent", "Exclusive"}},
       "intent `Exclusive` not in allowed set: [\"read\", \"write\", \"read_write\", \"exclusive\"]"},
      {{{"path", ""}, {"intent", "read"}}, "path must be non-empty"},
      {{{"path", "a/../b"}, {"intent", "read"}}, "path traversal (`..`) not allowed in: a/../b"},
      {{{"path", w.root + "/../x"}, {"intent", "read"}}, "path traversal (`..`) not allowed in: " + w.root + "/../x"},
      {{{"path", "/etc/passwd"}, {"intent", "read"}},
       "absolute path must be under project root `" + w.root + "`: got `/etc/passwd`"},
      {{{"path", w.root + "-sibling/a"}, {"intent", "read"}},
       "absolute path must be under project root `" + w.root + "`: got `" + w.root + "-sibling/a`"},
      {{{"path", w.root + "/escape/secret"}, {"intent", "read"}},
       "absolute path must be under project root `" + w.root + "`: got `" + w.root + "/escape/secret`"},
      {{{"path", "src/[a"}, {"intent", "read"}, {"glob", true}}, "invalid glob pattern `src/[a`: "},
      {{{"path", std::string("src/a\0.rs", 9)}, {"intent", "read"}}, "path must not contain a NUL byte"},
      {{{"path", "escape/secret"}, {"intent", "read"}},
       "path leaves project root `" + w.root + "` through a symbolic link: escape/secret"},
      {{{"path", "dangling"}, {"intent", "read"}},
       "path leaves project root `" + w.root + "` through a symbolic link: dangling"},
      {{{"path", w.root + "/dangling"}, {"intent", "read"}},
       "absolute path must be under project root `" + w.root + "`: got `" + w.root + "/dangling`"},
      {{{"path", w.root + "/dangling/deeper"}, {"intent", "read"}},
       "absolute path must be under project root `" + w.root + "`: got `" + w.root + "/dangling/deeper`"},
  };
  // The bad item goes last, behind two good ones, so a tool that inserted while still checking
  // would leave rows behind and fail the count after the loop.
  for (const auto& c : cases) {
    json r = declare({{{"path", "fine"}, {"intent", "read"}}, {{"path", "fine2"}, {"intent", "read"}}, c.item});
    ASSERT_TRUE(r.is_string()) << r;
    // Only the beginning is compared, because the glob message goes on with a reason that the case
    // does not spell out.
    EXPECT_EQ(r.get<std::string>().substr(0, c.error.size()), c.error);
  }
  // Still the four rows of the first call: not one good item from the refused calls was stored.
  EXPECT_EQ(w.one("SELECT COUNT(*) FROM declared_resource"), "4");
  // Paths through a link to the root are inside it, and so are links that resolve inside.
  EXPECT_EQ(declare({{{"path", link_root + "/src/b.rs"}, {"intent", "read"}}})["inserted"], 1);
  EXPECT_EQ(declare({{{"path", "soon"}, {"intent", "read"}}, {{"path", w.root + "/soon"}, {"intent", "read"}},
                     {{"path", "escape/*"}, {"intent", "read"}, {"glob", true}}})["inserted"],
            3);
  // An empty list is valid, but the task has to exist all the same, as the next call shows.
  EXPECT_EQ(declare(json::array())["inserted"], 0);
  EXPECT_EQ(w.call("zelk.declare_resources", {{"task_id", kMissing}, {"resources", json::array()}}),
            std::string("task `") + kMissing + "` not found");
}

TEST(ResourceTools, ConflictEdges) {
  struct Decl {
    const char* task;
    const char* path;
    const char* intent;
    bool glob;
  };
  // Edges are compared as a list, so their order is checked too. Within an edge, `task_a` is the
  // task with the lower position, whatever the order of declaration.
  struct Case {
    const char* name;
    // In the strongest-intent case `src//./a.rs` and `src/a.rs/` both reduce to `src/a.rs`; each
    // task then contributes one intent, `exclusive` over `read` and `read_write` over `write`,
    // which gives one edge instead of four.
    std::vector<Decl> decls;
    std::vector<std::string> edges;  // task_a>task_b path intent_a intent_b
    // True in each case here that declares a glob, even with one task alone or no edge at all; two
    // globs are not matched against each other, so an empty list proves less there.
    bool low_confidence;
  };
  // kT2 has position 0, kT1 position 1, kT3 position 2.
  const Case cases[] = {
      {"exact paths by task position", {{kT1, "src/a.rs", "write", false}, {kT2, "src/a.rs", "read", false}},
       {"T2>T1 src/a.rs read write"}, false},
      {"strongest intent of a path", {{kT2, "src/a.rs", "read", false}, {kT2, "src//./a.rs", "exclusive", false},
                                      {kT1, "src/a.rs/", "read_write", false}, {kT1, "src/a.rs", "write", false}},
       {"T2>T1 src/a.rs exclusive read_write"}, false},
      {"glob against exact", {{kT2, "src/**/*.rs", "write", true}, {kT1, "src/x/y.rs", "read", false}},
       {"T2>T1 src/x/y.rs write read"}, true},
      {"exact against glob", {{kT2, "docs/a.md", "read", false}, {kT1, "docs/*", "exclusive", true}},
       {"T2>T1 docs/a.md read exclusive"}, true},
      {"two globs never meet", {{kT2, "src/*", "write", true}, {kT1, "src/**", "write", true}}, {}, true},
      {"read and read still meet", {{kT2, "a", "read", false}, {kT1, "a", "read", false}, {kT3, "a", "read", false}},
       {"T2>T1 a read read", "T2>T3 a read read", "T1>T3 a read read"}, false},
      {"one task alone", {{kT1, "src/*", "read", true}}, {}, true},
      {"disjoint", {{kT1, "a", "read", false}, {kT2, "b", "write", false}}, {}, false},
  };
  auto short_id = [](const std::string& id) { return id == kT1 ? "T1" : id == kT2 ? "T2" : "T3"; };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new database per case, since the row ids start again from zero and would otherwise
    // collide.
    World w;
    int n = 0;
    // Rows are inserted directly and not through `zelk.declare_resources`, so the prediction is
    // tested apart from that tool's checks.
    for (const auto& d : c.decls)
      w.sql(fmt::format("INSERT INTO declared_resource (id, task_id, path, intent, glob, exclusive, declared_at) VALUES "
                        "('01HVDECR0000000000000000{:02}', '{}', '{}', '{}', {}, 0, {});",
                        n, d.task, d.path, d.intent, d.glob ? 1 : 0, 1000 + n++));
    json r = w.call("zelk.predict_conflicts", {{"squad_id", kSquad}});
    ASSERT_TRUE(r.is_object()) << r;
    std::vector<std::string> edges;
    for (const auto& e : r["edges"])
      edges.push_back(fmt::format("{}>{} {} {} {}", short_id(e["task_a"]), short_id(e["task_b"]),
                                  e["file_path"].get<std::string>(), e["intent_a"].get<std::string>(),
                                  e["intent_b"].get<std::string>()));
    // With three tasks on one path the pairs come by position: T2>T1, T2>T3 and T1>T3, each pair
    // once.
    EXPECT_EQ(edges, c.edges);
    EXPECT_EQ(r["low_confidence"], c.low_confidence);
  }
}

TEST(ResourceTools, ConflictsCompareRootRelativePaths) {
  World w;
  fs::create_directories(w.root + "/src");
  // A second name for the same root; a declaration made through it must meet one made by relative
  // path.
  const std::string link_root = w.dir.file("link");
  fs::create_directory_symlink(w.root, link_root);
  struct Decl {
    const char* task;
    // A string and not a literal, because several paths are built from the temporary root at run
    // time.
    std::string path;
    bool glob;
  };
  struct Case {
    const char* name;
    std::vector<Decl> decls;
    // Expected paths are relative to the root even where both sides of the match were written in
    // another form.
    std::vector<std::string> edges;  // task_a>task_b path
  };
  // kT2 has position 0, kT1 position 1.
  const Case cases[] = {
      {"relative against absolute", {{kT2, "src/x.rs", false}, {kT1, w.root + "/src/x.rs", false}}, {"T2>T1 src/x.rs"}},
      {"absolute through a link to the root", {{kT2, link_root + "/src/x.rs", false}, {kT1, "./src//x.rs", false}},
       {"T2>T1 src/x.rs"}},
      {"glob against an absolute path", {{kT2, "src/*.rs", true}, {kT1, w.root + "/src/y.rs", false}}, {"T2>T1 src/y.rs"}},
      {"absolute glob against a relative path", {{kT2, w.root + "/src/*.rs", true}, {kT1, "src/z.rs", false}},
       {"T2>T1 src/z.rs"}},
      {"a sibling of the root is another file", {{kT2, "src/x.rs", false}, {kT1, w.root + "-other/src/x.rs", false}}, {}},
  };
  auto short_id = [](const std::string& id) { return id == kT1 ? "T1" : "T2"; };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All the cases share one `World` because their paths contain its root, so the rows of the
    // previous case are cleared and the ids can start over.
    w.sql("DELETE FROM declared_resource;");
    int n = 0;
    for (const auto& d : c.decls)
      w.sql(fmt::format("INSERT INTO declared_resource (id, task_id, path, intent, glob, exclusive, declared_at) VALUES "
                        "('01HVDECR0000000000000000{:02}', '{}', '{}', 'write', {}, 0, {});",
                        n, d.task, d.path, d.glob ? 1 : 0, 1000 + n++));
    json r = w.call("zelk.predict_conflicts", {{"squad_id", kSquad}});
    ASSERT_TRUE(r.is_object()) << r;
    std::vector<std::string> edges;
    for (const auto& e : r["edges"])
      edges.push_back(fmt::format("{}>{} {}", short_id(e["task_a"]), short_id(e["task_b"]), e["file_path"].get<std::string>()));
    // In the sibling case both paths end in `src/x.rs`, but `<root>-other` is not the root, so
    // there must be no edge.
    EXPECT_EQ(edges, c.edges);
  }
}

TEST(DecisionTools, HugeSummaryIsLoggedAndFound) {
  World w;  // the test tokenizer has no truncation of its own
  // The distinctive words come first and the filler after them, so they survive if the text is cut
  // at its end before embedding.
  std::string summary = "sqlite storage";
  summary.reserve(20u << 20);
  while (summary.size() < (20u << 20)) summary += " the cache";
  json logged = w.call("zelk.log_decision", {{"project_id", kProject}, {"kind", "manual"}, {"summary", summary}});
  // The failure output is cut to 300 characters, as it could otherwise hold the whole summary.
  ASSERT_TRUE(logged.is_object()) << logged.dump().substr(0, 300);
  EXPECT_EQ(logged["embedded"], true);
  // Adding ten characters at a time to the first 14 ends at 20,971,524, a little over the target,
  // so the size is taken from the string. SQL `length` counts characters, which equal bytes for
  // this ASCII text.
  EXPECT_EQ(w.one("SELECT length(summary) FROM decision"), std::to_string(summary.size()));
  // A competing decision, so that finding the huge one with `k` 1 is a real choice.
  ASSERT_TRUE(w.call("zelk.log_decision", {{"project_id", kProject}, {"kind", "manual"}, {"summary", "retry network calls"}})
                  .is_object());
  json found = w.call("zelk.search_decisions", {{"project_id", kProject}, {"query", "sqlite storage the cache"}, {"k", 1}});
  ASSERT_EQ(found["hits"].size(), 1u) << found.dump().substr(0, 300);
  EXPECT_EQ(found["hits"][0]["decision_id"], logged["decision_id"]);
}

TEST(DecisionTools, RowsThatDoNotDecodeAreSkippedNotFatal) {
  testing::OllamaStandIn ollama;
  World w(std::make_shared<OllamaEmbedder>(ollama.url()));
  // Against the query [1,0] the distances are 0 for A, about 0.005 for B and 1 for C, so the row
  // about to be damaged is the best match.
  const std::pair<const char*, std::vector<float>> rows[] = {
      {"01HVDEC000000000000000000A", {1, 0}}, {"01HVDEC000000000000000000B", {1, 0.1f}}, {"01HVDEC000000000000000000C", {0, 1}}};
  for (const auto& [id, v] : rows)
    w.sql(fmt::format("INSERT INTO decision (id, project_id, kind, summary, embedding, created_at) VALUES ('{}', '{}', "
                      "'manual', 's', {}, 7);",
                      id, kProject, hex_blob(v)));
  // FF never occurs in UTF-8, so the summary cannot be decoded although the vector still compares
  // well.
  w.sql("UPDATE decision SET summary = CAST(X'73FF' AS TEXT) WHERE id = '01HVDEC000000000000000000A';");
  ollama.reply(200, R"({"embedding":[1,0]})");
  zelk::core::log::Capture logs;
  json r = w.call("zelk.search_decisions", {{"project_id", kProject}, {"query", "q"}, {"k", 2}});
  ASSERT_TRUE(r.is_object()) << r;
  ASSERT_EQ(r["hits"].size(), 2u) << r;  // the next best takes the unreadable row's place
  EXPECT_EQ(r["hits"][0]["decision_id"], "01HVDEC000000000000000000B");
  EXPECT_EQ(r["hits"][1]["decision_id"], "01HVDEC000000000000000000C");
  // Skipping is not silent: the one damaged row leaves exactly one log message.
  EXPECT_EQ(logs.count_message("skipped decision row that cannot be read"), 1u);
}

TEST(ResourceTools, PredictSkipsUnreadableRows) {
  World w;
  // Rows ending in 1 and 4 are plain declarations of `a` by the two tasks. Around them stand a
  // malformed id, a far too large timestamp and a broken glob pattern, none of which may fail the
  // call.
  w.sql(fmt::format("INSERT INTO declared_resource (id, task_id, path, intent, glob, exclusive, declared_at) VALUES "
                    "('not-a-ulid', '{0}', 'a', 'read', 0, 0, 1),"
                    "('01HVDECR000000000000000001', '{0}', 'a', 'read', 0, 0, 1),"
                    "('01HVDECR000000000000000002', '{1}', 'a', 'write', 0, 0, 9999999999999999),"
                    "('01HVDECR000000000000000003', '{1}', '[', 'write', 1, 0, 2),"
                    "('01HVDECR000000000000000004', '{1}', 'a', 'write', 0, 0, 3);",
                    kT1, kT2));
  w.sql("PRAGMA ignore_check_constraints = ON;");  // the schema refuses unknown intents; the tool must not rely on it
  testing::exec_sql(w.db, fmt::format("PRAGMA ignore_check_constraints = ON; INSERT INTO declared_resource (id, task_id, "
                                      "path, intent, glob, exclusive, declared_at) VALUES ('01HVDECR000000000000000005', "
                                      "'{}', 'a', 'admin', 0, 0, 4);",
                                      kT2));
  json r = w.call("zelk.predict_conflicts", {{"squad_id", kSquad}});
  // One edge remains, between kT1's read and kT2's write. kT2 has the lower position, so its
  // intent is `intent_a`, and the unknown `admin` must not replace it.
  EXPECT_EQ(r["edges"].size(), 1u) << r;
  EXPECT_EQ(r["edges"][0]["intent_a"], "write");
  EXPECT_EQ(r["low_confidence"], true);
  EXPECT_EQ(w.call("zelk.predict_conflicts", {{"squad_id", "s"}}), "squad_id is not a ULID: s");
}

TEST(ReservedTools, ParseThenRefuse) {
  World w;
  // The arguments fit the record, so the call gets as far as the refusal.
  EXPECT_EQ(w.call("zelk.report_cost", json::object()), "zelk.report_cost is not implemented yet.");
  // The id is a string and therefore parses; the ULID check is not reached, so the refusal is what
  // comes back.
  EXPECT_EQ(w.call("zelk.generate_compliance_report", {{"project_id", "not a ulid"}}),
            "zelk.generate_compliance_report is not implemented yet.");
  // Arguments that are neither object nor array fail while the record is being filled, before the
  // tool itself runs; the message names the record type.
  EXPECT_EQ(w.call("zelk.get_task", "x"), "invalid params: invalid type: string \"x\", expected struct GetTaskParams");
}

}  // namespace zelk::mcp
