// The outbox on a real migrated database, drained against the cloud stand-in.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cloud_sync/outbox.hpp"
#include "sync_fixture.hpp"
#include "zelk/core/log.hpp"

namespace zelk::desktop::cloud_sync {
namespace {

using namespace std::chrono_literals;
using test::kTokenCanary;

class Outbox : public test::SyncFixture {
 protected:
  // Clock and device are fixed, so two calls with the same arguments give the same bytes; the
  // resend test relies on that when it compares bodies. The default squad S1 is not added to the
  // database by these tests, and such an entry is still sent.
  std::string payload(const std::string& project = "P1", const std::string& squad = "S1") {
    SyncPushRequest req{.project_id = project, .device_id = "D1", .lamport_clock = 0, .rows = {}};
    req.rows.push_back({.table = "squad", .id = squad, .payload = {{"name", "n"}, {"status", "pending"}},
                        .lamport_clock = 0, .device_id = "D1", .deleted_at = std::nullopt});
    return *write_push_request(req);
  }
  // An empty body stands for the default payload, so an entry that is really empty has to go
  // through enqueue directly.
  void put(const std::string& id, const std::string& key, int64_t at, std::string body = {}) {
    ASSERT_TRUE(enqueue(pool(), id, key, "P1", body.empty() ? payload() : body, at));
  }
  struct Row {
    std::string status;
    int64_t attempts;
    std::optional<std::string> error;
  };
  // Expects an entry with this id to exist. The error column may be NULL, which comes back as
  // nullopt: no error is recorded.
  Row row(const std::string& id) {
    auto r = pool().query_one("SELECT status, attempts, error_message FROM sync_outbox WHERE id = ?1", {id});
    EXPECT_TRUE(r) << id;
    return {*r->text(0), *r->int64(1), *r->opt_text(2)};
  }
  // The short timeout lets the "slow" scenario end as a timeout without holding up the test.
  SyncClient client() { return SyncClient(cloud.base(), 300ms); }
};

TEST_F(Outbox, ResentWithItsFirstKeyAfterARetryableFailure) {
  put("E1", "KEY-FIRST", 1);
  cloud.set("push", "503");
  auto first = drain_outbox(pool(), client(), kTokenCanary);
  // Drained says only that the pass ran to its end, not that anything was delivered: here it comes
  // with sent at 0.
  EXPECT_EQ(first.kind, DrainOutcome::Kind::Drained);
  EXPECT_EQ(first.sent, 0u);
  EXPECT_EQ(row("E1").status, "pending");
  EXPECT_EQ(row("E1").attempts, 1);
  EXPECT_EQ(row("E1").error, "retryable: 503: upstream said [REDACTED:anthropic]");

  cloud.set("push", "200", R"({"accepted":1})");
  auto second = drain_outbox(pool(), client(), kTokenCanary);
  EXPECT_EQ(second.sent, 1u);
  EXPECT_EQ(row("E1").status, "sent");
  // The successful send counts as an attempt too, so one failure and one success make 2, and the
  // success clears the stored error.
  EXPECT_EQ(row("E1").attempts, 2);
  EXPECT_EQ(row("E1").error, std::nullopt);
  const auto seen = cloud.seen();
  ASSERT_EQ(seen.size(), 2u);
  for (const auto& r : seen) {
    EXPECT_EQ(r.header("Idempotency-Key"), "KEY-FIRST");
    EXPECT_EQ(r.body, payload());
  }
  EXPECT_EQ(*pending_count(pool()), 0);
}

TEST_F(Outbox, EachFailureScenarioLeavesTheEntryPendingOrFailed) {
  struct Case {
    const char* scenario;
    const char* status;
    int64_t attempts;
    std::string error;  // prefix
  };
  // Three groups: 401 leaves the entry untouched, with no attempt counted and no error; replies
  // that may succeed later, and 2xx bodies that cannot be read, keep it pending; the remaining
  // refusals fail it for good. A redirect is not followed but recorded as 302.
  const std::vector<Case> cases = {
      {"401", "pending", 0, ""},
      {"413", "pending", 1, "retryable: 413 payload too large: "},
      {"429", "pending", 1, "retryable: 429 rate limited: "},
      {"500", "pending", 1, "retryable: 500: "},
      {"slow", "pending", 1, "retryable: request timed out"},
      {"422", "failed", 1, "conflict: upstream said [REDACTED:anthropic]"},
      {"400", "failed", 1, "bad request: "},
      {"403", "failed", 1, "unexpected status: 403"},
      {"redirect", "failed", 1, "unexpected status: 302"},
      // A 2xx that does not read may have been applied: only the same key may go again.
      {"bad_json", "pending", 1, "json: [json.exception.parse_error"},
      {"duplicate_keys", "pending", 1, "json: duplicate field at /accepted"},
      {"empty_204", "pending", 1, "json: [json.exception.parse_error"},
  };
  core::log::Capture logs;
  int n = 0;
  for (const auto& c : cases) {
    // A new id and key for each case. Failed entries stay in the table, and enqueue adds no row
    // for a key it already holds.
    const std::string id = "E" + std::to_string(++n);
    // All cases push the same squad. An entry left pending by the case before is older and would
    // go first, and if it failed again the new one would wait with 0 attempts.
    ASSERT_TRUE(pool().execute("DELETE FROM sync_outbox WHERE status = 'pending'"));
    put(id, "K" + id, n);
    cloud.set("push", c.scenario);
    auto out = drain_outbox(pool(), client(), kTokenCanary);
    // The std::string makes this a comparison of contents; two const char pointers would compare
    // addresses.
    EXPECT_EQ(out.kind, c.scenario == std::string("401") ? DrainOutcome::Kind::AuthLost : DrainOutcome::Kind::Drained)
        << c.scenario;
    const Row r = row(id);
    EXPECT_EQ(r.status, c.status) << c.scenario;
    EXPECT_EQ(r.attempts, c.attempts) << c.scenario;
    if (c.error.empty()) {
      EXPECT_EQ(r.error, std::nullopt) << c.scenario;
    } else {
      ASSERT_TRUE(r.error) << c.scenario;
      EXPECT_TRUE(r.error->starts_with(c.error)) << c.scenario << ": " << *r.error;
      EXPECT_EQ(r.error->find("CANARY"), std::string::npos) << *r.error;
    }
  }
  // A closed connection is retryable too.
  ASSERT_TRUE(pool().execute("DELETE FROM sync_outbox WHERE status = 'pending'"));
  put("EC", "KEC", 99);
  ASSERT_FALSE(drain_outbox(pool(), SyncClient(cloud.closing_base(), 2s), kTokenCanary).sent);
  EXPECT_EQ(row("EC").status, "pending");
  EXPECT_TRUE(row("EC").error->starts_with("retryable: "));
  for (const auto& line : logs.lines()) EXPECT_EQ(line.find("CANARY"), std::string::npos) << line;
}

TEST_F(Outbox, UnauthorizedStopsTheDrainWhereItIs) {
  // Each entry has its own squad. With a shared one, the failure of E2 would hold back E3 and the
  // 401 would never be reached.
  for (int i = 1; i <= 5; ++i) put("E" + std::to_string(i), "K" + std::to_string(i), i, payload("P1", "S" + std::to_string(i)));
  // Replies are used in order: E1 gets 200, E2 gets 500, E3 gets 401. The last 200 must stay
  // unused.
  cloud.set("push", "200,500,401,200", R"({"accepted":1})");
  auto out = drain_outbox(pool(), client(), kTokenCanary);
  EXPECT_EQ(out.kind, DrainOutcome::Kind::AuthLost);
  EXPECT_EQ(row("E1").status, "sent");
  EXPECT_EQ(row("E2").attempts, 1);
  EXPECT_EQ(row("E2").status, "pending");
  // E3 was sent but a 401 is not counted as an attempt; E4 and E5 were not sent at all. The
  // request count of 3 below tells the two situations apart.
  EXPECT_EQ(row("E3").attempts, 0);
  EXPECT_EQ(row("E4").attempts, 0);
  EXPECT_EQ(row("E5").attempts, 0);
  EXPECT_EQ(cloud.count("/v1/sync/push"), 3u);
}

TEST_F(Outbox, UnreadablePayloadFailsWithoutSending) {
  put("BAD", "KB", 1, "not json");
  ASSERT_TRUE(enqueue(pool(), "EMPTY", "KE", "P1", "", 2));
  drain_outbox(pool(), client(), kTokenCanary);
  EXPECT_EQ(row("BAD").status, "failed");
  // An attempt is counted although no request went out.
  EXPECT_EQ(row("BAD").attempts, 1);
  EXPECT_TRUE(row("BAD").error->starts_with("[json.exception.parse_error")) << *row("BAD").error;
  EXPECT_EQ(row("EMPTY").status, "failed");
  EXPECT_EQ(cloud.seen().size(), 0u);
}

TEST_F(Outbox, DrainTakesTheHundredOldest) {
  // Insertion order is the reverse of age, so a drain that went by insertion instead of
  // enqueued_at would pick the wrong hundred. E149 (time 851) to E50 (time 950) go out; E49 (time
  // 951) to E0 (time 1000) remain.
  for (int i = 0; i < 150; ++i) put("E" + std::to_string(i), "K" + std::to_string(i), 1000 - i);
  auto out = drain_outbox(pool(), client(), kTokenCanary);
  EXPECT_EQ(out.sent, 100u);
  EXPECT_EQ(*pending_count(pool()), 50);
  // enqueued_at 1000 - i: the entries with the highest i are the oldest.
  EXPECT_EQ(row("E149").status, "sent");
  EXPECT_EQ(row("E0").status, "pending");
  EXPECT_EQ(row("E49").status, "pending");
  EXPECT_EQ(row("E50").status, "sent");
}

TEST_F(Outbox, EnqueueIsIdempotentAndPruneKeepsTheCutOff) {
  put("A", "SAME", 1);
  // The second enqueue with a known key reports success but adds no row, so B never exists.
  put("B", "SAME", 2);
  EXPECT_EQ(*pending_count(pool()), 1);
  put("SENT_OLD", "K1", 1);
  put("SENT_EDGE", "K2", 1);
  put("FAILED_OLD", "K3", 1);
  const int64_t now = 10 * kDayMs;
  // The cut-off itself is kept: an entry sent at cut - 1 is pruned, one sent exactly at cut stays.
  // Pending and failed entries are not pruned whatever their age.
  const int64_t cut = now - kOutboxSentRetentionMs;
  ASSERT_TRUE(mark_sent(pool(), "SENT_OLD", cut - 1));
  ASSERT_TRUE(mark_sent(pool(), "SENT_EDGE", cut));
  ASSERT_TRUE(mark_failed(pool(), "FAILED_OLD", 0, "x"));
  EXPECT_EQ(*pending_count(pool()), 1);
  ASSERT_TRUE(prune_sent(pool(), now, kOutboxSentRetentionDays));
  auto left = pool().query("SELECT id FROM sync_outbox ORDER BY id");
  ASSERT_TRUE(left);
  std::vector<std::string> ids;
  for (const auto& r : *left) ids.push_back(*r.text(0));
  EXPECT_EQ(ids, (std::vector<std::string>{"A", "FAILED_OLD", "SENT_EDGE"}));
}

TEST_F(Outbox, DeliveryClearsOnlySquadsStillInThePushedState) {
  const std::string project = add_project();
  const std::string same = add_squad(project, true, "as pushed");
  const std::string edited = add_squad(project, true, "as pushed");
  SyncPushRequest req{.project_id = project, .device_id = "D1", .lamport_clock = 0, .rows = {}};
  for (const auto& id : {same, edited}) {
    // Name and status match the squads as added. The drain clears dirty only where the delivered
    // state is still the current one.
    req.rows.push_back({.table = "squad", .id = id, .payload = {{"name", "as pushed"}, {"status", "pending"}},
                        .lamport_clock = 0, .device_id = "D1", .deleted_at = std::nullopt});
  }
  put("E1", "K1", 1, *write_push_request(req));
  ASSERT_EQ(*queued_squads(pool()), (std::set<std::string>{same, edited}));
  // Edited after the entry was written: that change is not the one delivered.
  ASSERT_TRUE(pool().execute("UPDATE squad SET name = 'edited' WHERE id = ?1", {edited}));
  const auto out = drain_outbox(pool(), client(), kTokenCanary);
  EXPECT_EQ(out.sent, 1u);
  EXPECT_EQ(row("E1").status, "sent");
  EXPECT_EQ(*pool().query_one("SELECT dirty FROM squad WHERE id = ?1", {same})->int64(0), 0);
  // The entry was delivered with the old name, so the flag has to stay for the edit to be pushed
  // later.
  EXPECT_EQ(*pool().query_one("SELECT dirty FROM squad WHERE id = ?1", {edited})->int64(0), 1);
  EXPECT_TRUE(queued_squads(pool())->empty());
}

TEST_F(Outbox, AnOlderStateIsNeverSentLast) {
  const std::string project = add_project();
  const std::string s1 = add_squad(project, true, "v2");
  const std::string s2 = add_squad(project, true, "n");
  auto entry = [&](std::vector<std::pair<std::string, std::string>> rows) {
    SyncPushRequest req{.project_id = project, .device_id = "D1", .lamport_clock = 0, .rows = {}};
    for (auto& [id, name] : rows) {
      req.rows.push_back({.table = "squad", .id = id, .payload = {{"name", name}, {"status", "pending"}},
                          .lamport_clock = 0, .device_id = "D1", .deleted_at = std::nullopt});
    }
    return *write_push_request(req);
  };
  // s1 was since delivered as v2 and is clean: its v1 row is left out, s2 still goes.
  ASSERT_TRUE(pool().execute("UPDATE squad SET dirty = 0 WHERE id = ?1", {s1}));
  put("OLD", "K-OLD", 1, entry({{s1, "v1"}, {s2, "n"}}));
  // With its only row left out nothing remains to send, so the entry fails without a request.
  put("ONLY_OLD", "K-ONLY", 2, entry({{s1, "v1"}}));
  auto out = drain_outbox(pool(), client(), kTokenCanary);
  EXPECT_EQ(out.sent, 1u);
  auto seen = cloud.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header("Idempotency-Key"), "K-OLD");
  EXPECT_EQ(seen[0].body.find("v1"), std::string::npos) << seen[0].body;
  EXPECT_NE(seen[0].body.find(s2), std::string::npos);
  EXPECT_EQ(row("ONLY_OLD").status, "failed");
  EXPECT_EQ(row("ONLY_OLD").error, "superseded: every row was delivered since in a newer state");

  // Two entries for one squad: when the older does not get through, the newer waits.
  ASSERT_TRUE(pool().execute("UPDATE squad SET name = 'v3', dirty = 1 WHERE id = ?1", {s1}));
  // This row differs from the current v3 but is still sent, because s1 is dirty again; a differing
  // row is dropped only when its squad is clean.
  put("FIRST", "K-FIRST", 10, entry({{s1, "v2"}}));
  put("SECOND", "K-SECOND", 11, entry({{s1, "v3"}}));
  cloud.set("push", "503,200");
  out = drain_outbox(pool(), client(), kTokenCanary);
  EXPECT_EQ(out.sent, 0u);
  EXPECT_TRUE(out.retryable);
  // SECOND was held back, not tried, so no attempt is counted.
  EXPECT_EQ(row("SECOND").attempts, 0);
  out = drain_outbox(pool(), client(), kTokenCanary);
  EXPECT_EQ(out.sent, 2u);
  seen = cloud.seen();
  // One request from the first part, one answered 503, then two in the last drain; indexes 2 and 3
  // are that last pair.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[2].header("Idempotency-Key"), "K-FIRST");
  EXPECT_EQ(seen[3].header("Idempotency-Key"), "K-SECOND");
  EXPECT_EQ(cloud.applied()[s1], R"({"name":"v3","status":"pending"})");
  // Delivering v2 could not clear the flag, as the squad is at v3; the delivery of v3 does.
  EXPECT_EQ(*pool().query_one("SELECT dirty FROM squad WHERE id = ?1", {s1})->int64(0), 0);
}

}  // namespace
}  // namespace zelk::desktop::cloud_sync
