/*
 * Runs `conflict_predict` through a command table on a booted app state and checks both the JSON
 * reply and the log event that goes with it. The fixture boots a database in a temporary
 * directory, registers the commands and captures the log. A test adds rows with SquadRows, calls
 * predict and picks the matching events with rendered. Captured events add up within a test, so
 * the event of a second successful call is the second entry.
 */
#include "commands/conflict.hpp"

#include <gtest/gtest.h>

#include "conflict/test_fixture.hpp"
#include "ipc/command_table.hpp"
#include "state/boot.hpp"
#include "zelk/core/log.hpp"

namespace zelk::desktop {
namespace {

using conflict::testing::SquadRows;
using conflict::testing::TempDir;

constexpr std::string_view kRendered = "killer-feature activation: conflict graph rendered";

class ConflictCommandTest : public ::testing::Test {
 protected:
  // Fatal assertions cannot be used in a constructor, so a failed boot leaves `state_` null and
  // each test asserts it before calling predict.
  ConflictCommandTest() {
    auto booted = boot_app_state(BootOptions{.db_path = tmp_.path() / "db.sqlite", .command_threads = 1});
    EXPECT_TRUE(booted.has_value()) << (booted ? "" : booted.error().message);
    if (booted) state_ = *booted;
    register_conflict_commands(table_);
  }

  CommandOutcome predict(const std::string& squad_id) {
    return table_.call(*state_, "conflict_predict", nlohmann::json{{"squadId", squad_id}}.dump(), nullptr);
  }

  std::vector<nlohmann::json> rendered() const {
    std::vector<nlohmann::json> out;
    for (auto& e : logs_.events()) {
      if (e["fields"]["message"] == kRendered) out.push_back(std::move(e));
    }
    return out;
  }

  // Declared first so that it is destroyed last, after the state whose database lies inside it.
  TempDir tmp_;
  std::shared_ptr<AppState> state_;
  CommandTable table_;
  core::log::Capture logs_;
};

TEST_F(ConflictCommandTest, BadSquadIdIsRefusedWithoutAnEvent) {
  ASSERT_TRUE(state_);
  // A ULID has 26 characters; this is one short.
  const auto r = predict(std::string(25, '0'));
  ASSERT_FALSE(r.has_value());
  // The error names the field `squad_id`, although the argument is passed as `squadId`.
  EXPECT_EQ(r.error().to_json().dump(),
            R"({"kind":"validation","message":"validation failed on `squad_id`: invalid ULID",)"
            R"("details":{"field":"squad_id","message":"invalid ULID"}})");
  EXPECT_TRUE(rendered().empty());
}

TEST_F(ConflictCommandTest, GraphEventCountsLinksAndNamesTheHighestSeverity) {
  ASSERT_TRUE(state_);
  SquadRows rows(*state_->db, (tmp_.path() / "repo").string());
  const auto a = rows.add_task("first");
  const auto b = rows.add_task("second");
  rows.declare(a, "a/b.ts", "read");
  rows.declare(b, "a/b.ts", "read");
  // The argument text is logged as given, here in lower case.
  std::string squad = rows.squad().to_string();
  // tolower is undefined for negative values, hence the cast to unsigned char.
  for (char& c : squad) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

  const auto r = predict(squad);
  ASSERT_TRUE(r.has_value()) << r.error().to_json().dump();
  EXPECT_EQ((*r)["nodes"][2].dump(), R"({"kind":"file","id":"file:a/b.ts","label":"a/b.ts","severity":"low"})");
  // One file declared by two tasks gives two links, the same number the event reports as `edges`.
  EXPECT_EQ((*r)["links"].size(), 2u);
  EXPECT_EQ((*r)["lowConfidence"], false);

  const auto events = rendered();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["level"], "INFO");
  EXPECT_EQ(events[0]["target"], "zelk_desktop::commands::conflict");
  // Comparing the whole dump also catches extra fields. nlohmann::json sorts its keys, so the
  // order written here does not matter.
  EXPECT_EQ(events[0]["fields"].dump(),
            nlohmann::json({{"message", kRendered},
                            {"event", "conflict_prediction_shown"},
                            {"squad_id", squad},
                            {"edges", 2},
                            {"low_confidence", false},
                            {"max_severity", "Low"}})
                .dump());

  // No file nodes at all: still Low.
  SquadRows empty(*state_->db, (tmp_.path() / "repo").string());
  ASSERT_TRUE(predict(empty.squad().to_string()).has_value());
  const auto again = rendered();
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[1]["fields"]["edges"], 0);
  EXPECT_EQ(again[1]["fields"]["max_severity"], "Low");
}

}  // namespace
}  // namespace zelk::desktop
