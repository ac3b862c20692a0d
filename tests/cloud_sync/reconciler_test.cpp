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
  // The base has to be set up first, since the helpers write to its database. The squad starts
  // clean; a dirty one would answer LocalDirty before its version mattered.
  void SetUp() override {
    SyncFixture::SetUp();
    project = add_project();
    other = add_project();
    local = add_squad(project, false, "local name");
  }
  // The row names no project unless the payload does; the project passed to apply_pulled_row then
  // applies.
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
  // A squad that never took a pulled row counts as clock 0 with an empty device. So -1 loses, 0
  // with "" ties, and 0 with "A" wins because "A" sorts after "".
  const Case cases[] = {
      {"older clock", -1, "D", RowOutcome::Stale, "local name"},
      {"same clock, empty device", 0, "", RowOutcome::Tie, "local name"},
      {"same clock, any device", 0, "A", RowOutcome::Updated, "remote 0"},
      {"newer clock", 5, "", RowOutcome::Updated, "remote 5"},
  };
  for (const auto& c : cases) {
    // Only the name is reset, not the version applied by the case before. The cases therefore have
    // to stay in rising order: after (0, "A") is applied, (5, "") still wins.
    ASSERT_TRUE(pool().execute("UPDATE squad SET name = 'local name' WHERE id = ?1", {local}));
    auto r = apply_pulled_row(pool(), squad_row(local, c.clock, c.device,
                                                {{"name", "remote " + std::to_string(c.clock)}, {"status", "running"}}),
                              project);
    ASSERT_TRUE(r) << c.what << ": " << r.error().display();
    EXPECT_EQ(*r, c.outcome) << c.what;
    EXPECT_EQ(name_of(local), c.name_after) << c.what;
  }
}

TEST_F(Reconciler, TheLastVersionAppliedHereDecidesLaterRows) {
  struct Step {
    int64_t clock;
    const char* device;
    RowOutcome outcome;
    const char* name_after;
  };
  // The clock is compared first and the device only breaks ties. After (5, B), clock 3 loses even
  // with device Z, (5, A) loses because A sorts before B, and (5, C) wins. Clock 6 then wins with
  // an empty device, and (0, Z) loses to it.
  const Step steps[] = {
      {5, "B", RowOutcome::Updated, "5 B"},  {3, "Z", RowOutcome::Stale, "5 B"}, {5, "A", RowOutcome::Stale, "5 B"},
      {5, "B", RowOutcome::Tie, "5 B"},      {5, "C", RowOutcome::Updated, "5 C"}, {6, "", RowOutcome::Updated, "6 "},
      {0, "Z", RowOutcome::Stale, "6 "},
  };
  core::log::Capture logs;
  for (const auto& st : steps) {
    const std::string name = std::to_string(st.clock) + " " + st.device;
    auto r = apply_pulled_row(pool(), squad_row(local, st.clock, st.device, {{"name", name}}), project);
    ASSERT_TRUE(r) << name << ": " << r.error().display();
    EXPECT_EQ(*r, st.outcome) << name;
    EXPECT_EQ(name_of(local), st.name_after) << name;
  }
  // The three Stale steps are logged; the Tie is not.
  EXPECT_EQ(logs.count_message("older than the version applied here"), 3u);
  auto version = pool().query_one("SELECT remote_lamport_clock, remote_device_id FROM squad WHERE id = ?1", {local});
  ASSERT_TRUE(version);
  EXPECT_EQ(*version->int64(0), 6);
  EXPECT_EQ(*version->text(1), "");

  // Within one page too: the later, older row is counted and skipped, and the cursor moves past it.
  auto row = [&](int64_t clock) {
    return ordered_json{{"id", local}, {"table", "squad"}, {"payload", {{"name", "clock " + std::to_string(clock)}}},
                        {"lamport_clock", clock}, {"device_id", "D"}};
  };
  // The squad stands at clock 6, so 9 is applied and 7 then loses to the 9 just stored. This needs
  // the version to be compared row by row, not once for the page.
  cloud.set("pull", "200", ordered_json{{"rows", {row(9), row(7)}}, {"next_cursor", "C1"}, {"has_more", false}}.dump());
  const auto pulled = pull_cycle(pool(), SyncClient(cloud.base(), 2s), kTokenCanary, project, "D");
  EXPECT_EQ(pulled.applied, 1u);
  EXPECT_EQ(pulled.stale, 1u);
  // A stale row is counted twice, as stale and as a conflict.
  EXPECT_EQ(pulled.conflicts, 1u);
  EXPECT_EQ(name_of(local), "clock 9");
  EXPECT_EQ(*pool().query_one("SELECT cursor_b64 FROM sync_cursor WHERE project_id = ?1", {project})->text(0), "C1");
}

TEST_F(Reconciler, NewSquadsTakeDefaultsAndThePullsProject) {
  const std::string id = core::Ulid::generate().to_string();
  // The payload is an empty array, not an object; it is read as having no fields, so each column
  // takes its default.
  auto r = apply_pulled_row(pool(), squad_row(id, 1, "D", ordered_json::array()), project);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(*r, RowOutcome::Inserted);
  auto row = pool().query_one("SELECT project_id, name, status, source_branch, dirty FROM squad WHERE id = ?1", {id});
  ASSERT_TRUE(row);
  EXPECT_EQ(*row->text(0), project);
  EXPECT_EQ(*row->text(1), "(synced)");
  EXPECT_EQ(*row->text(2), "pending");
  EXPECT_EQ(*row->text(3), "main");
  // A row that came from the service is stored clean, as it holds no local change to push back.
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
  // Clock 9 would win on version alone, so the unpushed change must be what stops it. The flag
  // stays set as well, so the change can still be pushed.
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
  // Each row has one defect, and clock 1 is newer than anything applied here, so no case can pass
  // for a stale row instead of a refusal.
  const std::vector<Case> cases = {
      {"id not a ULID", squad_row("x'); DROP TABLE project; --", 1, "D", {{"name", "n"}}), "squad_id is not a valid ULID"},
      {"unknown status", squad_row(fresh, 1, "D", {{"status", "exploded"}}), "not a squad status"},
      {"status not a string", squad_row(fresh, 1, "D", {{"status", 3}}), "not a squad status"},
      {"another project", squad_row(fresh, 1, "D", {{"project_id", other}}), "another project"},
      {"existing squad of another project", squad_row(local, 1, "D", {{"name", "stolen"}}), "another project"},
      {"blank name", squad_row(fresh, 1, "D", {{"name", " \t"}}), "pulled squad name is empty"},
      {"name too long", squad_row(fresh, 1, "D", {{"name", std::string(201, 'n')}}), "name is 201 chars; max is 200"},
      {"branch read as an option", squad_row(fresh, 1, "D", {{"source_branch", "--upload-pack=x"}}),
       "not a safe branch name"},
  };
  for (const auto& c : cases) {
    // The local squad belongs to the first project, so this case pulls for the other one to make
    // the owners differ.
    auto r = apply_pulled_row(pool(), c.row, c.what == std::string("existing squad of another project") ? other : project);
    ASSERT_FALSE(r) << c.what;
    EXPECT_NE(r.error().display().find(c.error), std::string::npos) << c.what << ": " << r.error().display();
    // Not transient means that trying again cannot help; a pull cycle may skip such a row instead
    // of holding its cursor.
    EXPECT_FALSE(r.error().transient) << c.what;
  }
  EXPECT_EQ(name_of(local), "local name");
  // The cases share this id, so one check shows that none of them inserted a squad before being
  // refused.
  EXPECT_EQ(name_of(fresh), "<none>");
  // The longest name there may be, in characters (two bytes each here), is taken.
  std::string longest;
  // 200 characters make 400 bytes here, so a limit counted in bytes would refuse this name. The
  // case above with 201 characters is one too many.
  for (int i = 0; i < 200; ++i) longest += "\xc3\xa9";
  auto kept = apply_pulled_row(pool(), squad_row(fresh, 1, "D", {{"name", longest}}), project);
  ASSERT_TRUE(kept) << kept.error().display();
  EXPECT_EQ(name_of(fresh), longest);
  EXPECT_TRUE(pool().query_one("SELECT COUNT(*) FROM project"));
  // A table name outside the list never reaches SQL.
  auto odd = apply_pulled_row(pool(), {.table = "squad; DROP TABLE squad", .id = local, .payload = nullptr,
                                       .lamport_clock = 1, .device_id = "D", .deleted_at = std::nullopt},
                              project);
  ASSERT_TRUE(odd);
  // An unknown table is an outcome, not an error: the call succeeds and nothing is written.
  EXPECT_EQ(*odd, RowOutcome::Unsupported);
  EXPECT_EQ(name_of(local), "local name");
}

TEST_F(Reconciler, ARefusedRowIsSkippedAndTheNextPageStillComes) {
  const std::string good = core::Ulid::generate().to_string();
  const std::string later = core::Ulid::generate().to_string();
  const std::string unregistered = core::Ulid::generate().to_string();
  auto squad = [](const std::string& id, ordered_json payload) {
    return ordered_json{{"id", id}, {"table", "squad"}, {"payload", std::move(payload)}, {"lamport_clock", 1}, {"device_id", "D"}};
  };
  // Pages are chosen by the cursor in the request, the empty one being the first pull. Of the four
  // rows on the first page one is good; the others have a bad id, an unknown status and a foreign
  // project.
  cloud.set_pages({
      {"", ordered_json{{"rows",
                         {squad("not-a-ulid", nullptr), squad(good, {{"name", "g"}}),
                          squad(core::Ulid::generate().to_string(), {{"status", "exploded"}}),
                          squad(core::Ulid::generate().to_string(), {{"project_id", unregistered}})}},
                        {"next_cursor", "C1"},
                        {"has_more", true}}
               .dump()},
      {"C1", ordered_json{{"rows", {squad(later, {{"name", "page two"}})}}, {"next_cursor", "C2"}, {"has_more", false}}.dump()},
  });
  SyncClient client(cloud.base(), 2s);
  core::log::Capture logs;
  // One cycle fetches one page even though has_more is true; the next page needs another call.
  auto first = pull_cycle(pool(), client, kTokenCanary, project, "D");
  EXPECT_EQ(first.kind, PullOutcome::Kind::Completed);
  EXPECT_EQ(first.applied, 1u);
  EXPECT_EQ(first.refused, 3u);
  // Refused rows do not hold the cursor. If they did, the same page would come back on each pull
  // and page two would never be reached.
  EXPECT_FALSE(first.held);
  EXPECT_EQ(logs.count_message("reconciler.apply_pulled_row failed (skipped row)"), 3u);
  // A project not registered here refuses the row for good too (the database's reference).
  auto orphan = apply_pulled_row(pool(), {.table = "squad", .id = core::Ulid::generate().to_string(), .payload = nullptr,
                                          .lamport_clock = 1, .device_id = "D", .deleted_at = std::nullopt},
                                 unregistered);
  ASSERT_FALSE(orphan);
  EXPECT_FALSE(orphan.error().transient);
  EXPECT_TRUE(orphan.error().display().starts_with("db: ")) << orphan.error().display();
  EXPECT_EQ(*pool().query_one("SELECT cursor_b64 FROM sync_cursor WHERE project_id = ?1", {project})->text(0), "C1");

  auto second = pull_cycle(pool(), client, kTokenCanary, project, "D");
  EXPECT_EQ(second.applied, 1u);
  EXPECT_EQ(name_of(later), "page two");
  EXPECT_EQ(*pool().query_one("SELECT cursor_b64 FROM sync_cursor WHERE project_id = ?1", {project})->text(0), "C2");
  const std::string base = "/v1/sync/pull?project_id=" + project + "&limit=200";
  // The first request has no since parameter because no cursor was stored yet; the second carries
  // the one saved by the first cycle.
  EXPECT_EQ(cloud.targets(), (std::vector<std::string>{base, base + "&since=C1"}));

  // Without a next cursor the old one stays.
  cloud.set_pages({});
  cloud.set("pull", "200", R"({"rows":[],"has_more":false})");
  (void)pull_cycle(pool(), client, kTokenCanary, project, "D");
  EXPECT_EQ(*pool().query_one("SELECT cursor_b64 FROM sync_cursor WHERE project_id = ?1", {project})->text(0), "C2");

  cloud.set("pull", "500");
  const auto failed = pull_cycle(pool(), client, kTokenCanary, project, "D");
  EXPECT_EQ(failed.kind, PullOutcome::Kind::Failed);
  EXPECT_TRUE(failed.retryable);
  EXPECT_EQ(logs.count_message("pull failed (next tick retries)"), 1u);
  cloud.set("pull", "401");
  EXPECT_EQ(pull_cycle(pool(), client, kTokenCanary, project, "D").kind, PullOutcome::Kind::AuthLost);
  // Still 1: a lost session is reported through the kind and does not log the retry message.
  EXPECT_EQ(logs.count_message("pull failed (next tick retries)"), 1u);
  for (const auto& line : logs.lines()) EXPECT_EQ(line.find("CANARY"), std::string::npos) << line;
}

TEST_F(Reconciler, ABusyDatabaseHoldsTheCursorAndThePageComesAgain) {
  const std::string first_row = core::Ulid::generate().to_string();
  const std::string second_row = core::Ulid::generate().to_string();
  auto squad = [](const std::string& id) {
    return ordered_json{{"id", id}, {"table", "squad"}, {"payload", {{"name", "n"}}}, {"lamport_clock", 1}, {"device_id", "D"}};
  };
  cloud.set("pull", "200",
            ordered_json{{"rows", {squad(first_row), squad(second_row)}}, {"next_cursor", "C9"}, {"has_more", false}}.dump());
  // A second pool on the same file that gives up quickly, while another writer holds the lock.
  auto quick = db::DbPool::open(pool().file(), db::PoolOptions{.busy_timeout = 100ms});
  ASSERT_TRUE(quick);
  auto writer = pool().begin();
  ASSERT_TRUE(writer);
  // The update makes the open transaction hold the write lock until the commit below; the pull in
  // between can fetch its page but cannot store it.
  ASSERT_TRUE(writer->conn().execute("UPDATE settings SET updated_at = 1 WHERE key = 'theme'"));
  SyncClient client(cloud.base(), 2s);
  auto held = pull_cycle(**quick, client, kTokenCanary, project, "D");
  // The kind is Completed although no row was stored, so held is what tells that the page must
  // come again. The blocked rows do not count as refused.
  EXPECT_EQ(held.kind, PullOutcome::Kind::Completed);
  EXPECT_TRUE(held.held);
  EXPECT_EQ(held.refused, 0u);
  ASSERT_TRUE(writer->commit());
  // There is no cursor row at all, not an old value, hence the query that allows for no result.
  EXPECT_FALSE(*pool().query_optional("SELECT cursor_b64 FROM sync_cursor WHERE project_id = ?1", {project}));

  auto again = pull_cycle(**quick, client, kTokenCanary, project, "D");
  EXPECT_FALSE(again.held);
  // Both rows count as new, so the held cycle kept nothing: a row already stored at clock 1 from
  // device D would now be a tie.
  EXPECT_EQ(again.applied, 2u);
  EXPECT_EQ(*pool().query_one("SELECT cursor_b64 FROM sync_cursor WHERE project_id = ?1", {project})->text(0), "C9");
  const std::string base = "/v1/sync/pull?project_id=" + project + "&limit=200";
  // Neither request has a since parameter, which shows that the same first page was asked for
  // twice.
  EXPECT_EQ(cloud.targets(), (std::vector<std::string>{base, base}));
}

}  // namespace
}  // namespace zelk::desktop::cloud_sync
