/*
 * Checks which template ids are accepted and how stored rows that cannot be decoded are reported.
 * The second test writes faulty rows with plain SQL, bypassing the checks in create_template, then
 * reads them through load_template and the template_list command and expects the same error from
 * both.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "templates/template_record.hpp"
#include "templates/template_test_state.hpp"

namespace zelk::desktop::testing {
namespace {

TEST(TemplateRecord, TemplateIdsParseInEitherCase) {
  const std::string id = core::Ulid::generate().to_string();
  std::string lower = id;
  // The cast to unsigned char is needed because std::tolower is undefined for negative values
  // other than EOF.
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_TRUE(templates::parse_template_id(id));
  EXPECT_TRUE(templates::parse_template_id(lower));
  // A ULID has 26 characters, so these are empty, one short, one long, and one of the right length
  // ending in U, a letter its alphabet leaves out.
  for (const std::string& bad : std::vector<std::string>{"", id.substr(1), id + "0", "01ARZ3NDEKTSV4RRFFQ69G5FAU"}) {
    auto r = templates::parse_template_id(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), CommandError::validation("template_id", "template_id is not a valid ULID"));
  }
}

// Rows written by something else: each bad one fails the read with its own error.
TEST(TemplateRecord, StoredRowsThatDoNotDecodeFailTheRead) {
  // provider_sql and created_sql are pasted into the statement as SQL, so text values carry their
  // own quotes: NULL is a null, 'claude' a string. The ids are bound as parameters.
  struct Case {
    std::string what;
    std::string id, project_id, provider_sql, created_sql;
    nlohmann::ordered_json expected;  // kind + details
  };
  auto invalid = [](std::string field, std::string message) {
    return nlohmann::ordered_json{{"kind", "validation"}, {"details", {{"field", field}, {"message", message}}}};
  };
  const std::string project = core::Ulid::generate().to_string();
  // Each row has a single faulty column, so the expected error cannot come from another one.
  const std::vector<Case> cases = {
      {"bad id", "x1", project, "NULL", "5", invalid("task_template.id", "stored template id is not a valid ULID")},
      {"bad project id", core::Ulid::generate().to_string(), "bad-project", "NULL", "5",
       invalid("task_template.project_id", "stored project_id is not a valid ULID")},
      {"bad provider", core::Ulid::generate().to_string(), project, "'claude'", "5",
       invalid("task_template.provider",
               "stored provider 'claude' is not a known variant: unknown variant `claude`, expected one of "
               "`claude_code`, `codex_cli`, `cursor_cli`, `aider`, `cline`, `open_code`, `ollama`")},
      {"text timestamp", core::Ulid::generate().to_string(), project, "NULL", "'soon'",
       {{"kind", "db"}, {"details", nullptr}}},
  };
  for (const auto& c : cases) {
    // A fresh state for each case keeps earlier faulty rows out of the list call below.
    TemplateState s;
    s.add_project(c.project_id);
    // hooks_json is not named here and takes the column's default.
    auto ins = s.ts.state->db->execute(
        "INSERT INTO task_template (id, project_id, name, prompt, provider, created_at, updated_at) VALUES "
        "(?1, ?2, 'n', 'p', " + c.provider_sql + ", " + c.created_sql + ", 5)",
        {c.id, c.project_id});
    ASSERT_TRUE(ins) << c.what;
    auto loaded = templates::load_template(*s.ts.state->db, c.id);
    ASSERT_FALSE(loaded) << c.what;
    auto j = loaded.error().to_json();
    EXPECT_EQ(j["kind"], c.expected["kind"]) << c.what << ": " << j.dump();
    EXPECT_EQ(j["details"], c.expected["details"]) << c.what << ": " << j.dump();
    if (c.what != "bad project id") {  // a list by a bad project id cannot name the row
      // One undecodable row has to fail the whole list, not be skipped.
      auto listed = s.ts.call("template_list", {{"projectId", c.project_id}});
      ASSERT_FALSE(listed) << c.what;
      EXPECT_EQ(listed.error().to_json(), j) << c.what;
    }
  }
}

}  // namespace
}  // namespace zelk::desktop::testing
