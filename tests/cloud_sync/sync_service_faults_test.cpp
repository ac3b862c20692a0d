// Cloud sync against a service that repeats, reorders, rate-limits and races,
// and with the runner stopped or killed at the worst moment; through
// zelk-ipc-runner against the cloud stand-in, on the runner's own database file.
#include <csignal>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recording_events.hpp"
#include "runner_helpers.hpp"

namespace zelk::test {
namespace {

using nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// An upper bound for steps that only have to happen at some point. Checks on speed use their own,
// shorter limits.
constexpr auto kWait = 10s;

// The default device makes the row a foreign one, as a pull delivers it; queue_entries passes "D"
// to get rows of the local device.
ordered_json squad_row(const std::string& id, int64_t clock, const std::string& name, const std::string& device = "OTHER") {
  return {{"id", id}, {"table", "squad"}, {"payload", {{"name", name}, {"status", "pending"}}},
          {"lamport_clock", clock}, {"device_id", device}};
}

// Starting from array() makes a page without rows carry [] and not null. The rows are taken by
// value, so they can be moved into the page.
std::string page(std::vector<ordered_json> rows, const std::string& next) {
  ordered_json p = {{"rows", ordered_json::array()}, {"next_cursor", next}, {"has_more", false}};
  for (auto& r : rows) p["rows"].push_back(std::move(r));
  return p.dump();
}

std::string name_of(desktop::db::DbPool& db, const std::string& id) {
  auto row = db.query_optional("SELECT name FROM squad WHERE id = ?1", {id});
  return row && *row ? *(**row).text(0) : "<none>";
}

// A forced pass and its end, seen as the next status event after syncing.
std::string forced_pass(IpcRunner& r) {
  EXPECT_TRUE(r.call("cloud_sync_force_now").contains("ok"));
  auto ended = wait_state(r);
  EXPECT_TRUE(ended);
  return ended ? (*ended)["payload"]["state"].get<std::string>() : "<none>";
}

// A file that cannot be opened reads as empty text, so a caller may ask for a -wal file that is
// not there.
std::string file_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Pushes queued by an earlier run, each for a squad of its own, oldest first.
void queue_entries(desktop::db::DbPool& db, const std::string& project, int n) {
  // Entry i gets the key KEY-i and the time 1000 + i, so the last of 120 is KEY-119 at 1119: the
  // keys are distinct and the queue order has no ties. A failed ASSERT leaves only this helper,
  // and the calling test goes on.
  for (int i = 0; i < n; ++i) {
    const ordered_json payload = {{"project_id", project}, {"device_id", "D"}, {"lamport_clock", 0},
                                  {"rows", {squad_row(core::Ulid::generate().to_string(), 0, "q", "D")}}};
    ASSERT_TRUE(db.execute("INSERT INTO sync_outbox (id, idempotency_key, project_id, payload_json, status, "
                           "enqueued_at_ms, attempts) VALUES (?1, ?2, ?3, ?4, 'pending', ?5, 0)",
                           {core::Ulid::generate().to_string(), "KEY-" + std::to_string(i), project, payload.dump(),
                            int64_t{1000} + i}));
  }
}

// A seeded home whose one squad is clean, so that pulls may overwrite it.
struct CleanHome {
  CleanHome() : s(seed(home)), db(open_db(home)) {
    EXPECT_TRUE(db->execute("UPDATE squad SET dirty = 0 WHERE id = ?1", {s.dirty_squad}));
  }
  // The order of these members matters: seed() and open_db() need the home to exist, and
  // destruction in reverse drops this pool reference before the home.
  TempHome home;
  Seeded s;
  std::shared_ptr<desktop::db::DbPool> db;
};

// Each case scripts what the service answers for each cursor, runs a number of passes and notes
// the squad's name after each one. From the first pass that shows the newest name, no later pass
// may show another.
TEST(SyncServiceFaults, PulledPagesNeverPutAnOlderStateOverANewerOne) {
  struct Case {
    const char* what;
    // Pages by `since`; the squad's id is filled in as X.
    std::map<std::string, std::vector<std::pair<int64_t, std::string>>> pages;
    // The next_cursor to send with each page. It needs an entry for every key of pages, because
    // at() throws on a missing one.
    std::map<std::string, std::string> next;
    int passes;
    const char* local_edit;  // committed before the second pass and pushed there, or null
    const char* newest;      // where the device and the service both end
  };
  // In the second case, pass 1 gets v1 and C1, and the local edit v2 goes out in pass 2, whose
  // page hands back the empty cursor. Pass 3 then starts over and is offered v1 again, which must
  // not replace v2. In the third case the cursors run "", C1, C2 and back to "", so six passes go
  // round twice and the stale v1 returns in pass 4.
  const Case cases[] = {
      {"one squad twice in a page, newer first", {{"", {{5, "clock 5"}, {3, "clock 3"}}}}, {{"", "C1"}}, 1, nullptr,
       "clock 5"},
      {"a cursor that goes back after a push", {{"", {{1, "v1"}}}, {"C1", {}}}, {{"", "C1"}, {"C1", ""}}, 3, "v2", "v2"},
      {"a cursor that repeats, then goes back",
       {{"", {{1, "v1"}}}, {"C1", {{2, "v2"}}}, {"C2", {{2, "v2"}}}},
       {{"", "C1"}, {"C1", "C2"}, {"C2", ""}},
       6,
       nullptr,
       "v2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CloudStandIn cloud;
    CleanHome h;
    const std::string x = core::Ulid::generate().to_string();
    std::map<std::string, std::string> pages;
    for (const auto& [since, rows] : c.pages) {
      std::vector<ordered_json> out;
      for (const auto& [clock, name] : rows) out.push_back(squad_row(x, clock, name));
      pages[since] = page(std::move(out), c.next.at(since));
    }
    cloud.set_pages(pages);
    cloud.set("push", "200", R"({"accepted":1})");
    auto r = start(h.home, cloud);
    ASSERT_TRUE(r);
    std::vector<std::string> names;
    for (int i = 0; i < c.passes; ++i) {
      if (i == 1 && c.local_edit) {
        // Setting dirty along with the name is what makes the coming pass push the edit.
        ASSERT_TRUE(h.db->execute("UPDATE squad SET name = ?2, dirty = 1 WHERE id = ?1", {x, c.local_edit}));
      }
      // The end state is not compared here; what counts is the name left in the database.
      forced_pass(*r);
      names.push_back(name_of(*h.db, x));
    }
    // Once the newest state landed, it stays.
    const auto first_newest = std::find(names.begin(), names.end(), c.newest);
    // Without this check, a newest name that never landed would leave the loop below with nothing
    // to compare.
    ASSERT_NE(first_newest, names.end());
    for (auto it = first_newest; it != names.end(); ++it) EXPECT_EQ(*it, c.newest) << "pass " << (it - names.begin());
    if (c.local_edit) {
      // The service has to end on the same state as the device, so an edit kept only locally fails
      // here.
      EXPECT_EQ(cloud.applied()[x], ordered_json({{"name", c.newest}, {"status", "pending"}}).dump());
    }
    // A row written by a pull must not be marked as a local change, or the next pass would send it
    // back to the service.
    EXPECT_EQ(number(*h.db, "SELECT dirty FROM squad WHERE id = ?1", {x}), 0);
  }
}

TEST(SyncServiceFaults, APulledRowForASquadEditedMeanwhileKeepsTheEdit) {
  CloudStandIn cloud;
  CleanHome h;
  const std::string x = h.s.dirty_squad;
  // The slow answer is held back until release(), which leaves time to start the edit while the
  // pull is outstanding.
  cloud.set("pull", "slow", page({squad_row(x, 1, "from the service")}, "C1"));
  cloud.set("push", "200", R"({"accepted":1})");
  auto r = start(h.home, cloud);
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->call("cloud_sync_force_now").contains("ok"));
  ASSERT_TRUE(eventually([&] { return cloud.arrivals("/v1/sync/pull").size() == 1; }, kWait));
  // The edit is under way while the page arrives, and commits while the pass applies it.
  auto edit = h.db->begin();
  ASSERT_TRUE(edit);
  // The uncommitted update holds SQLite's single write lock. The runner cannot write the page
  // until the commit below, and must then find the squad dirty; a decision made from an earlier
  // read would overwrite the edit.
  ASSERT_TRUE(edit->conn().execute("UPDATE squad SET name = 'edited here', dirty = 1 WHERE id = ?1", {x}));
  cloud.release();
  ASSERT_TRUE(eventually([&] { return cloud.answered("/v1/sync/pull") == 1; }, kWait));
  ASSERT_TRUE(edit->commit());
  // The page's cursor is stored with its rows, in one transaction.
  ASSERT_TRUE(eventually([&] { return number(*h.db, "SELECT COUNT(*) FROM sync_cursor") == 1; }, kWait));
  EXPECT_EQ(name_of(*h.db, x), "edited here");
  // The squad has to stay dirty after the page was applied, otherwise the edit would be kept here
  // but not pushed.
  EXPECT_EQ(number(*h.db, "SELECT dirty FROM squad WHERE id = ?1", {x}), 1);

  // The next pass pushes it: both sides end on the edit.
  cloud.set("pull", "200", page({}, "C1"));
  EXPECT_EQ(forced_pass(*r), "synced");
  EXPECT_EQ(cloud.applied()[x], R"({"name":"edited here","status":"pending"})");
  EXPECT_EQ(name_of(*h.db, x), "edited here");
  EXPECT_EQ(number(*h.db, "SELECT dirty FROM squad WHERE id = ?1", {x}), 0);
}

TEST(SyncServiceFaults, PushAnswersThatAskForPatience) {
  // 409: the first send under the key is still being processed; the same key goes again.
  {
    CloudStandIn cloud;
    TempHome home;
    const Seeded s = seed(home);
    auto db = open_db(home);
    // The answers are used in turn: the first push gets 409, the next one 200.
    cloud.set("push", "409,200", R"({"accepted":1})");
    auto r = start(home, cloud);
    ASSERT_TRUE(r);
    EXPECT_EQ(forced_pass(*r), "offline");
    // A 409 ends the pass but not the entry: it stays pending and is not counted as failed, so the
    // next pass can send it again.
    EXPECT_EQ(number(*db, "SELECT COUNT(*) FROM sync_outbox WHERE status = 'pending'"), 1);
    EXPECT_EQ(number(*db, "SELECT COUNT(*) FROM sync_outbox WHERE status = 'failed'"), 0);
    EXPECT_EQ(forced_pass(*r), "synced");
    std::vector<desktop::testing::SeenRequest> pushes;
    for (const auto& req : cloud.seen()) {
      if (req.path == "/v1/sync/push") pushes.push_back(req);
    }
    ASSERT_EQ(pushes.size(), 2u);
    EXPECT_EQ(pushes[0].header("Idempotency-Key"), pushes[1].header("Idempotency-Key"));
    // Two sends, one application: the shared key lets the service recognise the repeat.
    ASSERT_EQ(cloud.applications().size(), 1u);
    EXPECT_EQ(number(*db, "SELECT dirty FROM squad WHERE id = ?1", {s.dirty_squad}), 0);
  }
  // 429 with Retry-After in the middle of a 120-entry drain: nothing more until it passes.
  {
    CloudStandIn cloud;
    TempHome home;
    const Seeded s = seed(home);
    auto db = open_db(home);
    queue_entries(*db, s.project, 120);
    std::string answers;
    // Twenty pushes succeed and the 21st gets the 429, which leaves 100 of the 120 entries: the
    // refused one and 99 not yet tried.
    for (int i = 0; i < 20; ++i) answers += "200,";
    cloud.set("push", answers + "429_retry_after_2,200", R"({"accepted":1})");
    auto r = start(home, cloud, {{"ZELK_TEST_SYNC_PERIOD_MS", "200"}});
    ASSERT_TRUE(r);
    auto ended = wait_state(*r, "offline");
    ASSERT_TRUE(ended);
    // 20 accepted and 1 refused make 21. No push follows the refusal, and the pass stops before
    // its pull.
    EXPECT_EQ(cloud.count("/v1/sync/push"), 21u);
    EXPECT_EQ(cloud.count("/v1/sync/pull"), 0u);
    ASSERT_TRUE((*ended)["payload"].contains("next_try_ms"));
    const int64_t next_try = (*ended)["payload"]["next_try_ms"];
    // The wait is two seconds; asking for only one allows for the time between the answer and this
    // line.
    EXPECT_GE(next_try, core::now_ms() + 1000);
    // A forced pass during the wait is answered with it.
    const auto forced = r->call("cloud_sync_force_now");
    // During the wait the command answers with the time of the next try, where a pass that starts
    // answers null. The status must name the same time.
    EXPECT_EQ(forced["ok"], ordered_json({{"next_try_ms", next_try}})) << forced.dump();
    EXPECT_EQ(r->call("cloud_sync_status")["ok"]["next_try_ms"], next_try);

    ASSERT_TRUE(wait_state(*r, "synced", 15s));
    const auto pushes = cloud.arrivals("/v1/sync/push");
    const auto pulls = cloud.arrivals("/v1/sync/pull");
    // 100 entries in the next drain, then the seeded squad's own change.
    ASSERT_EQ(pushes.size(), 122u);
    ASSERT_FALSE(pulls.empty());
    // Index 20 is the refused push and index 21 the first one after it. The limit is 100 ms below
    // two seconds to allow for how arrivals are timed.
    EXPECT_GE(pushes[21] - pushes[20], 1900ms) << "the service asked for two seconds";
    EXPECT_GT(pulls[0], pushes[21]);
    EXPECT_EQ(number(*db, "SELECT COUNT(*) FROM sync_outbox WHERE status = 'pending'"), 0);
    // The entry sent twice must keep its key, so each change has gone out under exactly one.
    for (const auto& [change, keys] : keys_per_change(cloud)) EXPECT_EQ(keys.size(), 1u) << change.second;
  }
}

TEST(SyncServiceFaults, AnEchoedTokenInPulledTextsIsStoredNowhere) {
  CloudStandIn cloud;
  CleanHome h;
  const std::string named = core::Ulid::generate().to_string();
  const std::string branched = core::Ulid::generate().to_string();
  const std::string fine = core::Ulid::generate().to_string();
  ordered_json branch_row = squad_row(branched, 1, "b");
  branch_row["payload"]["source_branch"] = "feature/" + kTokenCanary;
  // The token sits in a name, in a branch, in a device id and in the cursor; only the last row is
  // free of it. The three rows that carry it must be skipped one by one, without losing the fourth
  // or the page.
  cloud.set("pull", "200",
            page({squad_row(named, 1, "named " + kTokenCanary), branch_row, squad_row(h.s.dirty_squad, 1, "x", kTokenCanary),
                  squad_row(fine, 1, "fine")},
                 "C-" + kTokenCanary));
  cloud.set("push", "200", R"({"accepted":1})");
  auto r = start(h.home, cloud);
  ASSERT_TRUE(r);
  forced_pass(*r);
  EXPECT_EQ(name_of(*h.db, fine), "fine");
  EXPECT_EQ(name_of(*h.db, named), "<none>");
  EXPECT_EQ(name_of(*h.db, branched), "<none>");
  // This row is clean and could have been overwritten, so the old name shows that the pulled row
  // was dropped for its device id.
  EXPECT_EQ(name_of(*h.db, h.s.dirty_squad), "local squad");
  // The cursor is treated differently from the rows: it is kept, with the token replaced by a
  // marker.
  EXPECT_EQ(*h.db->query_one("SELECT cursor_b64 FROM sync_cursor")->text(0), "C-[REDACTED:session-token]");
  // An edit goes out afterwards: nothing of the token goes with it.
  ASSERT_TRUE(h.db->execute("UPDATE squad SET dirty = 1 WHERE id = ?1", {fine}));
  forced_pass(*r);
  r->close_stdin();
  EXPECT_EQ(r->wait_exit(), 0);
  for (const auto& req : cloud.seen()) EXPECT_EQ(req.body.find("CANARY"), std::string::npos) << req.body;
  // In WAL mode recent writes may be only in the -wal file, so both files are searched.
  for (const auto* suffix : {"", "-wal"}) {
    const auto path = db_file(h.home).string() + suffix;
    EXPECT_EQ(file_text(path).find("TOKENCANARY"), std::string::npos) << path;
  }
  for (const auto& line : r->lines()) EXPECT_EQ(line.dump().find("CANARY"), std::string::npos) << line.dump();
}

TEST(SyncServiceFaults, EndOfInputDuringADrainQuitsQuicklyWithTheDatabaseLocked) {
  // With "slow" the runner has to quit while a request hangs; with "200" the answer arrives but
  // its result cannot be written because of the lock.
  for (const char* answer : {"slow", "200"}) {
    SCOPED_TRACE(answer);
    CloudStandIn cloud;
    TempHome home;
    const Seeded s = seed(home);
    auto db = open_db(home);
    queue_entries(*db, s.project, 120);
    // The pass need not write a device id under the lock.
    ASSERT_TRUE(db->execute("INSERT INTO settings (key, value, updated_at) VALUES ('cloud_sync_device_id', '\"D\"', 1)"));
    cloud.set("push", answer, R"({"accepted":1})");
    auto r = start(home, cloud);
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->call("cloud_sync_status").contains("ok"));  // started: the database is migrated
    // Another process holds the write lock for the whole drain.
    auto writer = db->begin();
    ASSERT_TRUE(writer);
    // SQLite takes the write lock for an UPDATE even if no row matches, so it does not matter
    // whether a theme is stored.
    ASSERT_TRUE(writer->conn().execute("UPDATE settings SET updated_at = 1 WHERE key = 'theme'"));
    const auto forced = r->call("cloud_sync_force_now");
    ASSERT_TRUE(forced.contains("ok")) << forced.dump() << r->stderr_text();
    // Input is closed only once a push has reached the service, so the quit falls inside the
    // drain.
    ASSERT_TRUE(eventually([&] { return cloud.arrivals("/v1/sync/push").size() >= 1; }, kWait));
    const auto quit = Clock::now();
    r->close_stdin();
    EXPECT_EQ(r->wait_exit(5s), 0);
    EXPECT_LT(Clock::now() - quit, 2s);
    ASSERT_TRUE(writer->commit());
    // With the lock held nothing could be recorded, so all 120 entries are still pending with no
    // attempt counted. The number also shows that the seeded squad's own change was not queued.
    EXPECT_EQ(number(*db, "SELECT COUNT(*) FROM sync_outbox WHERE status = 'pending'"), 120);
    EXPECT_EQ(number(*db, "SELECT COUNT(*) FROM sync_outbox WHERE attempts > 0"), 0);
  }
}

// Makes a file unwritable even for root (the immutable flag), then writable again.
class Unwritable {
 public:
  // Taking away the write permission is enough for an ordinary user. Root ignores it, so if the
  // file still opens for writing the immutable flag is tried as well, and immutable_ records that
  // it has to be cleared.
  explicit Unwritable(std::filesystem::path p) : path_(std::move(p)) {
    ::chmod(path_.c_str(), 0400);
    if (writable() && set_immutable(true)) immutable_ = true;
  }
  // Runs again after an explicit make_writable(), which does no harm: the flag is cleared only
  // while immutable_ is set. An immutable file left behind could not be deleted with its
  // directory.
  ~Unwritable() { make_writable(); }
  // Found out by opening the file, not from the steps taken, since neither of them need work for
  // every user and file system.
  bool holds() const { return !writable(); }
  void make_writable() {
    // The flag has to go first, because Linux refuses a change of mode on an immutable file.
    if (immutable_) set_immutable(false);
    immutable_ = false;
    ::chmod(path_.c_str(), 0600);
  }

 private:
  // Opens without O_CREAT or O_TRUNC, so the test leaves the contents alone and does not create a
  // missing file.
  bool writable() const {
    const int fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
  }
  // Opens read-only because an immutable file cannot be opened for writing. Returns false where
  // the file system lacks these flags or the user may not change them.
  bool set_immutable(bool on) const {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
      // SETFLAGS replaces the whole set, so the flags just read are passed back with only this bit
      // changed.
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
  }
  std::filesystem::path path_;
  bool immutable_ = false;
};

TEST(SyncServiceFaults, AReadOnlyDatabaseMadeWritableSyncsWithoutARestart) {
  CloudStandIn cloud;
  TempHome home;
  const Seeded s = seed(home);
  cloud.set("push", "200", R"({"accepted":1})");
  // Declared after home, so it is destroyed first and the file can be deleted again when the home
  // is cleaned up.
  Unwritable file(db_file(home));
  if (!file.holds()) GTEST_SKIP() << "this file system lets this user write any file";
  auto r = start(home, cloud);
  ASSERT_TRUE(r);
  EXPECT_EQ(forced_pass(*r), "offline");
  file.make_writable();
  // The same process has to recover: the pass after the permission returns must succeed without a
  // new start().
  EXPECT_EQ(forced_pass(*r), "synced");
  // An ordinary command has to be able to write again too, not only the sync pass.
  EXPECT_EQ(r->call("settings_set", {{"key", "theme"}, {"value", "\"dark\""}})["ok"], nullptr);
  auto db = open_db(home);
  EXPECT_EQ(number(*db, "SELECT dirty FROM squad WHERE id = ?1", {s.dirty_squad}), 0);
}

// Ends the runner while it applies a page of thousands of rows. Rows and cursor share a
// transaction, so the file must hold all of them or none; a cursor without its rows would skip
// them for good.
TEST(SyncServiceFaults, ABigPageLandsWholeOrNotAtAllWhenTheRunnerEnds) {
  struct End {
    const char* what;
    bool kill;  // SIGKILL, else end of input (which must quit within 2 s)
  };
  for (const End end : {End{"killed", true}, End{"end of input", false}}) {
    SCOPED_TRACE(end.what);
    CloudStandIn cloud;
    CleanHome h;
    std::vector<ordered_json> rows;
    const size_t n = end.kill ? 20'000 : 40'000;
    for (size_t i = 0; i < n; ++i) rows.push_back(squad_row(core::Ulid::generate().to_string(), 1, "p"));
    cloud.set("pull", "200", page(std::move(rows), "BIG"));
    auto r = start(h.home, cloud);
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->call("cloud_sync_force_now").contains("ok"));
    ASSERT_TRUE(eventually([&] { return cloud.answered("/v1/sync/pull") == 1; }, kWait));
    // The page is being applied: its rows show, or the runner holds the write lock for them.
    auto probe = desktop::db::DbPool::open(db_file(h.home), desktop::db::PoolOptions{.busy_timeout = 0ms});
    ASSERT_TRUE(probe);
    // The probe does not wait for locks, so its begin() fails at once while the runner is writing.
    // Either sign is accepted, because uncommitted rows cannot be seen from another connection.
    ASSERT_TRUE(eventually(
        [&] { return number(*h.db, "SELECT COUNT(*) FROM squad WHERE name = 'p'") > 0 || !(*probe)->begin(); }, kWait));
    const auto quit = Clock::now();
    if (end.kill) {
      ::kill(r->pid(), SIGKILL);
      // After SIGKILL there is no exit code of its own to compare, so only the end of the process
      // is checked.
      EXPECT_TRUE(r->wait_exit(5s));
    } else {
      r->close_stdin();
      EXPECT_EQ(r->wait_exit(5s), 0);
      EXPECT_LT(Clock::now() - quit, 2s);
    }
    // Both outcomes are valid, depending on when the end came. For the killed run that means 0
    // rows and no cursor, or 20000 rows and the cursor BIG; a number in between is a torn page.
    const int64_t landed = number(*h.db, "SELECT COUNT(*) FROM squad WHERE name = 'p'");
    auto cursor = h.db->query_optional("SELECT cursor_b64 FROM sync_cursor");
    ASSERT_TRUE(cursor);
    if (landed == 0) {
      EXPECT_FALSE(*cursor) << "no row of the page, but the cursor moved";
    } else {
      EXPECT_EQ(landed, static_cast<int64_t>(n));
      ASSERT_TRUE(*cursor);
      EXPECT_EQ(*(**cursor).text(0), "BIG");
    }
  }
}

TEST(SyncServiceFaults, ARefusedTokenIsNotSentAgainUntilAnotherOneComes) {
  CloudStandIn cloud;
  TempHome home;
  seed(home);
  cloud.set("push", "401");
  auto r = start(home, cloud, {{"ZELK_TEST_SYNC_PERIOD_MS", "100"}});
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->wait_event("cloud-auth-lost"));
  ASSERT_TRUE(wait_state(*r, "offline"));
  // Taken once the pass is over, so a later increase can only come from a new request.
  const size_t sent = cloud.seen().size();
  // Twenty periods and a forced pass: none of them sends anything with that token.
  EXPECT_TRUE(r->call("cloud_sync_force_now")["ok"].is_null());
  const auto until = Clock::now() + 2s;
  // A wait that is expected to run out: with a period of 100 ms, two seconds give the loop about
  // twenty chances to send.
  EXPECT_FALSE(eventually([&] { return cloud.seen().size() > sent; }, 2s));
  EXPECT_GE(Clock::now(), until);
  // The one request is the push that got the 401; the pass did not go on to pull.
  EXPECT_EQ(cloud.seen().size(), 1u);
  size_t lost = 0;
  // The loss is announced once, not again for each period that passes with the refused token.
  for (const auto& l : r->lines()) lost += l.value("event", "") == "cloud-auth-lost" ? 1 : 0;
  EXPECT_EQ(lost, 1u);
  r->close_stdin();
  EXPECT_EQ(r->wait_exit(), 0);

  // Run with another token: sync goes on with it.
  cloud.set("push", "200", R"({"accepted":1})");
  // The same home is used again, so whatever the first run stored about the refusal must not hold
  // back a different token.
  auto again = start(home, cloud, {{"ZELK_CLOUD_SESSION_TOKEN", "another-token"}});
  ASSERT_TRUE(again);
  EXPECT_EQ(forced_pass(*again), "synced");
  EXPECT_EQ(cloud.seen().back().header("Authorization"), "Bearer another-token");
}

}  // namespace
}  // namespace zelk::test
