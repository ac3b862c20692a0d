// Pulled rows against a real database: who wins, what is refused, and when the
// cursor moves.
#include <string>

#include <gtest/gtest.h>

#include "cloud_sync/reconciler.hpp"
#include "sync_fixture.hpp"
#include "zelk/core/log.hpp"

namespace zelk::desktop::cloud_sync {
namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;
using test::kTokenCanary;

class Reconciler : public test::SyncFixture {
 protected:
  void SetUp() override {
    SyncFixture::SetUp();
    project = add_project();
    other = add_project();
    local = add_squad(project, false, "local name");
  }
  SyncRow squad_row(std::string id, int64_t clock, std::string device, ordered_json payload) {
    return {.table = "squad", .id = std::move(id), .payload = std::move(payload), .lamport_clock = clock,
            .device_id = std::move(device), .deleted_at = std::nullopt};
  }
  std::string name_of(const std::string& id) {
    auto r = pool().query_one("SELECT name FROM squad WHERE id = ?1", {id});
    return r ? *r->text(0) : std::string("<none>");
  }
  int64_t dirty_of(const std::string& id) { return *pool().query_one("SELECT dirty FROM squad WHERE id = ?1", {id})->int64(0); }

  std::string project, other, local;
};

TEST_F(Reconciler, WhoWinsAgainstTheLocalRow) {
  struct Case {
    const char* what;
    int64_t clock;
    const char* device;
    RowOutcome outcome;
    const char* name_after;
  };
  const Case cases[] = {
      {"older clock", -1, "D", RowOutcome::Stale, "local name"},
      {"same clock, empty device", 0, "", RowOutcome::Tie, "local name"},
      {"same clock, any device", 0, "A", RowOutcome::Updated, "remote 0"},
      {"newer clock", 5, "", RowOutcome::Updated, "remote 5"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(pool().execute("UPDATE squad SET name = 'local name' WHERE id = ?1", {local}));
    auto r = apply_pulled_row(pool(), squad_row(local, c.clock, c.device,
                                                {{"name", "remote " + std::to_string(c.clock)}, {"status", "running"}}),
                              project);
    ASSERT_TRUE(r) << c.what << ": " << r.error().display();
    EXPECT_EQ(*r, c.outcome) << c.what;
    EXPECT_EQ(name_of(local), c.name_after) << c.what;
  }
}

TEST_F(Reconciler, NewSquadsTakeDefaultsAndThePullsProject) {
  const std::string id = core::Ulid::generate().to_string();
  auto r = apply_pulled_row(pool(), squad_row(id, 1, "D", ordered_json::array()), project);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(*r, RowOutcome::Inserted);
  auto row = pool().query_one("SELECT project_id, name, status, source_branch, dirty FROM squad WHERE id = ?1", {id});
  ASSERT_TRUE(row);
  EXPECT_EQ(*row->text(0), project);
  EXPECT_EQ(*row->text(1), "(synced)");
  EXPECT_EQ(*row->text(2), "pending");
  EXPECT_EQ(*row->text(3), "main");
  EXPECT_EQ(*row->int64(4), 0);

  core::log::Capture logs;
  auto task = apply_pulled_row(pool(), {.table = "task", .id = "T", .payload = nullptr, .lamport_clock = 1,
                                        .device_id = "D", .deleted_at = std::nullopt},
                               project);
  ASSERT_TRUE(task);
  EXPECT_EQ(*task, RowOutcome::Inserted);
  EXPECT_EQ(logs.count_message("per-table writer stub"), 1u);
}

TEST_F(Reconciler, ALocalChangeNotYetPushedIsKept) {
  ASSERT_TRUE(pool().execute("UPDATE squad SET dirty = 1 WHERE id = ?1", {local}));
  auto r = apply_pulled_row(pool(), squad_row(local, 9, "D", {{"name", "remote"}}), project);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, RowOutcome::LocalDirty);
  EXPECT_EQ(name_of(local), "local name");
  EXPECT_EQ(dirty_of(local), 1);
}

TEST_F(Reconciler, PeerInputIsCheckedBeforeItIsStored) {
  const std::string fresh = core::Ulid::generate().to_string();
  struct Case {
    const char* what;
    SyncRow row;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"id not a ULID", squad_row("x'); DROP TABLE project; --", 1, "D", {{"name", "n"}}), "squad_id is not a valid ULID"},
      {"unknown status", squad_row(fresh, 1, "D", {{"status", "exploded"}}), "not a squad status"},
      {"status not a string", squad_row(fresh, 1, "D", {{"status", 3}}), "not a squad status"},
      {"another project", squad_row(fresh, 1, "D", {{"project_id", other}}), "another project"},
      {"existing squad of another project", squad_row(local, 1, "D", {{"name", "stolen"}}), "another project"},
  };
  for (const auto& c : cases) {
    auto r = apply_pulled_row(pool(), c.row, c.what == std::string("existing squad of another project") ? other : project);
    ASSERT_FALSE(r) << c.what;
    EXPECT_NE(r.error().display().find(c.error), std::string::npos) << c.what << ": " << r.error().display();
  }
  EXPECT_EQ(name_of(local), "local name");
  EXPECT_EQ(name_of(fresh), "<none>");
  EXPECT_TRUE(pool().query_one("SELECT COUNT(*) FROM project"));
  // A table name outside the list never reaches SQL.
  auto odd = apply_pulled_row(pool(), {.table = "squad; DROP TABLE squad", .id = local, .payload = nullptr,
                                       .lamport_clock = 1, .device_id = "D", .deleted_at = std::nullopt},
                              project);
  ASSERT_TRUE(odd);
  EXPECT_EQ(*odd, RowOutcome::Unsupported);
  EXPECT_EQ(name_of(local), "local name");
}

TEST_F(Reconciler, CursorMovesOnlyPastAPageWhoseRowsAllWent) {
  const std::string good = core::Ulid::generate().to_string();
  const ordered_json page_with_bad_row = {
      {"rows",
       {{{"id", good}, {"table", "squad"}, {"payload", {{"name", "g"}}}, {"lamport_clock", 1}, {"device_id", "D"}},
        {{"id", "not-a-ulid"}, {"table", "squad"}, {"payload", nullptr}, {"lamport_clock", 1}, {"device_id", "D"}}}},
      {"next_cursor", "C1"},
      {"has_more", false}};
  cloud.set("pull", "200", page_with_bad_row.dump());
  SyncClient client(cloud.base(), 2s);
  core::log::Capture logs;
  auto first = pull_cycle(pool(), client, kTokenCanary, project, "D");
  EXPECT_EQ(first.kind, PullOutcome::Kind::Completed);
  EXPECT_EQ(first.applied, 1u);
  EXPECT_EQ(first.failed_rows, 1u);
  EXPECT_EQ(logs.count_message("reconciler.apply_pulled_row failed (skipped row)"), 1u);
  EXPECT_FALSE(*pool().query_optional("SELECT cursor_b64 FROM sync_cursor WHERE project_id = ?1", {project}));

  cloud.set("pull", "200", R"({"rows":[],"next_cursor":"C2","has_more":true})");
  auto second = pull_cycle(pool(), client, kTokenCanary, project, "D");
  EXPECT_EQ(second.kind, PullOutcome::Kind::Completed);
  EXPECT_EQ(*pool().query_one("SELECT cursor_b64 FROM sync_cursor WHERE project_id = ?1", {project})->text(0), "C2");
  cloud.set("pull", "200", R"({"rows":[],"has_more":false})");
  (void)pull_cycle(pool(), client, kTokenCanary, project, "D");
  EXPECT_EQ(*pool().query_one("SELECT cursor_b64 FROM sync_cursor WHERE project_id = ?1", {project})->text(0), "C2");

  // The page with the refused row is asked for again from the start; then C2 is sent.
  const std::string base = "/v1/sync/pull?project_id=" + project + "&limit=200";
  EXPECT_EQ(cloud.targets(), (std::vector<std::string>{base, base, base + "&since=C2"}));

  cloud.set("pull", "500");
  EXPECT_EQ(pull_cycle(pool(), client, kTokenCanary, project, "D").kind, PullOutcome::Kind::Failed);
  EXPECT_EQ(logs.count_message("pull failed (next tick retries)"), 1u);
  cloud.set("pull", "401");
  EXPECT_EQ(pull_cycle(pool(), client, kTokenCanary, project, "D").kind, PullOutcome::Kind::AuthLost);
  EXPECT_EQ(logs.count_message("pull failed (next tick retries)"), 1u);
  for (const auto& line : logs.lines()) EXPECT_EQ(line.find("CANARY"), std::string::npos) << line;
}

}  // namespace
}  // namespace zelk::desktop::cloud_sync
