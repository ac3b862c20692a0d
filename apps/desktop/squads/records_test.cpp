/*
 * Feeds hand-made rows, with no database, through the row readers and compares the records, errors
 * and JSON that come out. make_row builds a row from values and a column list, and task_row fills
 * in a valid task so that a case states only what it changes. The cases also pin which error wins
 * when a row has several faults, and the limits of stored times.
 */
#include "records.hpp"

#include <limits>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "zelk/core/time.hpp"

namespace zelk::desktop::squads {
namespace {

// Two valid ids that differ only in the last character, so an id put in the wrong field shows up
// in the JSON comparison.
const std::string kA = "01ARZ3NDEKTSV4RRFFQ69G5FAV";
const std::string kB = "01ARZ3NDEKTSV4RRFFQ69G5FAW";

// Splits the column list at commas and drops leading spaces, so "id, name" gives the names id and
// name. Values are matched to them by position and must be in the same order.
db::Row make_row(std::vector<db::SqlValue> values, std::string_view columns) {
  auto names = std::make_shared<std::vector<std::string>>();
  std::string_view rest = columns;
  while (!rest.empty()) {
    auto comma = rest.find(',');
    // For the last name there is no comma, and substr with npos as its length takes all that is
    // left.
    std::string_view n = rest.substr(0, comma);
    while (n.starts_with(' ')) n.remove_prefix(1);
    names->emplace_back(n);
    rest = comma == std::string_view::npos ? "" : rest.substr(comma + 1);
  }
  return db::Row(std::move(values), names);
}

// The default update time of -1 is one millisecond before 1970, so the default row also covers
// negative times.
db::Row task_row(std::string id, std::string status, std::string provider = "aider", int64_t position = 0,
                 std::string column = "pending", int64_t created = 0, int64_t updated = -1) {
  return make_row({std::move(id), kB, std::string("t"), std::string("p"), std::move(provider), std::string("/w"),
                   std::string("zelk/b"), std::move(status), position, std::move(column), created, updated},
                  kTaskColumns);
}

TEST(Records, TaskRowsDecodeWithTheirStoredTexts) {
  struct Case {
    db::Row row;
    std::string status_or_error;  // status text on success, "field: message" on failure
  };
  // The row with a shortened id also has the unknown status "done", and the expected text names
  // the id: ids are checked first. Likewise "opencode" is refused because the wire text is
  // "open_code". 1 << 31 is the first position too large for 32 bits.
  Case cases[] = {
      {task_row(kA, "pending"), "pending"},
      {task_row(kA, "queued"), "running"},
      {task_row(kA, "paused"), "running"},
      {task_row(kA, "completed"), "awaiting_review"},
      {task_row(kA, "done"), "task.status: unknown task status `done` in DB"},
      {task_row(kA, "merged", "opencode"), "task.provider: unknown provider variant `opencode` in DB"},
      {task_row(kA, "merged", "open_code", 0, "review"), "task.kanban_column: unknown kanban column `review` in DB"},
      {task_row(kA.substr(1), "done"), "task.id: stored id `" + kA.substr(1) + "` is not a valid ULID"},
      {task_row(kA, "pending", "aider", int64_t{1} << 31), "db"},
      // Stored times outside the span of a date-time are refused, not turned into a date.
      {task_row(kA, "pending", "aider", 0, "pending", core::kMinDateTimeMs, core::kMaxDateTimeMs), "pending"},
      {task_row(kA, "pending", "aider", 0, "pending", std::numeric_limits<int64_t>::min()),
       "task.created_at: created_at out of range in task: -9223372036854775808"},
      {task_row(kA, "pending", "aider", 0, "pending", 0, core::kMaxDateTimeMs + 1),
       "task.updated_at: updated_at out of range in task: 253402300800000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status_or_error);
    auto t = task_from_row(c.row);
    if (t) {
      // The status is read back as text, so an alias such as "queued" has to show up as "running".
      EXPECT_EQ(task_status_text(t->status), c.status_or_error);
    } else if (t.error().kind() == CommandErrorKind::Db) {
      // For db errors only the kind is compared, not the wording.
      EXPECT_EQ(c.status_or_error, "db");
    } else {
      EXPECT_EQ(t.error().field() + ": " + t.error().text(), c.status_or_error);
    }
  }
}

TEST(Records, SquadRowChecksIdBeforeStatusAndWritesNullTimes) {
  // Both the id and the status are invalid here; the error must name the id.
  auto bad = squad_from_row(make_row({std::string("x"), kB, std::string("s"), std::string("paused"),
                                      std::string("main"), int64_t{0}, nullptr, nullptr},
                                     kSquadColumns));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), CommandError::validation("squad.id", "stored id `x` is not a valid ULID"));

  // "paused" is an alias for tasks only, so with valid ids the same status is now the fault
  // reported.
  auto paused = squad_from_row(make_row(
      {kA, kB, std::string("s"), std::string("paused"), std::string("main"), int64_t{0}, nullptr, nullptr}, kSquadColumns));
  ASSERT_FALSE(paused);
  EXPECT_EQ(paused.error(), CommandError::validation("squad.status", "unknown squad status `paused` in DB"));

  auto s = squad_from_row(make_row(
      {kA, kB, std::string("s"), std::string("launching"), std::string("main"), int64_t{0}, nullptr, nullptr},
      kSquadColumns));
  ASSERT_TRUE(s) << s.error().display();
  // The task is added by hand because squad_from_row does not load tasks.
  s->tasks.push_back(task_from_row(task_row(kA, "queued")).value());
  // A time is an array that starts with year, day of the year, hour, minute, second and
  // nanoseconds. The task's update time of -1 ms is thus day 365 of 1969 at 23:59:59 with
  // 999000000 nanoseconds.
  EXPECT_EQ(squad_json(*s).dump(),
            R"({"id":")" + kA + R"(","projectId":")" + kB +
                R"(","name":"s","status":"launching","sourceBranch":"main","createdAt":[1970,1,0,0,0,0,0,0,0],)"
                R"("startedAt":null,"completedAt":null,"tasks":[{"id":")" + kA + R"(","squadId":")" + kB +
                R"(","name":"t","prompt":"p","provider":"aider","worktreePath":"/w","worktreeBranch":"zelk/b",)"
                R"("status":"running","position":0,"kanbanColumn":"pending","createdAt":[1970,1,0,0,0,0,0,0,0],)"
                R"("updatedAt":[1969,365,23,59,59,999000000,0,0,0]}]})");
}

TEST(Records, SquadRowRefusesStoredTimesOutsideTheDateTimeSpan) {
  // Builds a running squad from three times; an empty optional is stored as a database null.
  auto squad = [](int64_t created, std::optional<int64_t> started, std::optional<int64_t> completed) {
    auto opt = [](std::optional<int64_t> v) { return v ? db::SqlValue(*v) : db::SqlValue(nullptr); };
    return squad_from_row(make_row({kA, kB, std::string("s"), std::string("running"), std::string("main"), created,
                                    opt(started), opt(completed)},
                                   kSquadColumns));
  };
  // Both limits are themselves accepted, and one millisecond below the lower one is refused.
  EXPECT_TRUE(squad(core::kMinDateTimeMs, core::kMaxDateTimeMs, std::nullopt));
  EXPECT_EQ(squad(core::kMinDateTimeMs - 1, std::nullopt, std::nullopt).error(),
            CommandError::validation("squad.created_at", "created_at out of range in squad: -377705116800001"));
  // The earlier times are valid in these two, so the check gets as far as the column named.
  EXPECT_EQ(squad(0, std::numeric_limits<int64_t>::min(), std::nullopt).error().field(), "squad.started_at");
  EXPECT_EQ(squad(0, 0, std::numeric_limits<int64_t>::max()).error().field(), "squad.completed_at");
}

TEST(Records, ProviderFromJsonValue) {
  std::set<std::string> repeated;
  auto read = [&](const char* text) {
    auto j = nlohmann::ordered_json::parse(text);
    return provider_from_json_value(ArgValue(j, "", &repeated));
  };
  EXPECT_EQ(read(R"("aider")").value(), core::Provider::Aider);
  EXPECT_EQ(read(R"({"open_code":null})").value(), core::Provider::OpenCode);
  EXPECT_EQ(read(R"({"aider":null})").value(), core::Provider::Aider);
  // In turn: a value other than null, no key, two keys, a number, an unknown text, an unknown key
  // and an array.
  for (const char* bad : {R"({"aider":true})", "{}", R"({"aider":null,"cline":null})", "3", R"("opencode")",
                          R"({"nope":null})", "[]"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(read(bad));
  }
}

}  // namespace
}  // namespace zelk::desktop::squads
