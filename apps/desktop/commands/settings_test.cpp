/*
 * Tests the settings commands at two levels. The first test calls validate_setting directly with a
 * table of accepted and refused values and compares the exact error texts; the second boots an app
 * state on a temporary database and goes through CommandTable::call, so that argument decoding,
 * storage and error JSON are covered together.
 */
#include "commands/settings.hpp"

#include <gtest/gtest.h>

#include "commands/air_gapped.hpp"
#include "db/db_pool.hpp"
#include "zelk/testing/temp_dir.hpp"
#include "ipc/command_table.hpp"
#include "state/boot.hpp"

namespace zelk::desktop {
namespace {

using ojson = nlohmann::ordered_json;

// Covers each accepted key with at least one good value, and pins the messages word for word,
// since they reach the page.
TEST(Settings, ValidationTable) {
  struct Case {
    const char* key;
    const char* value;
    const char* message;  // nullptr: accepted
  };
  // Values are JSON text, hence the inner quotes: `"dark"` passes while a bare `dark` is not JSON.
  // Surrounding blanks are accepted, text after the value is not, and 1 does not count as a
  // boolean.
  const Case cases[] = {
      {"theme", "\"dark\"", nullptr},
      {"theme", " \"light\" ", nullptr},
      {"theme", "dark", "expected one of system/light/dark: dark"},
      {"theme", "\"Dark\"", "expected one of system/light/dark: \"Dark\""},
      {"lang", "\"pt-br\"", nullptr},
      {"lang", "\"fr\"", "expected one of en/pt-br: \"fr\""},
      {"quick_mode_default", "true", nullptr},
      {"telemetry_opt_in", "false", nullptr},
      {"telemetry_opt_in", "\"true\"", "expected true or false: \"true\""},
      {"quick_mode_default", "1", "expected true or false: 1"},
      {"lang", "\"en\" x", "expected one of en/pt-br: \"en\" x"},
      {"mcp_server_state", "\"degraded\"", nullptr},
      {"mcp_server_state", "\"up\"", "expected one of stopped/starting/running/degraded/failed: \"up\""},
      {"last_active_project_id", "null", nullptr},
      {"last_active_project_id", "\"01ARZ3NDEKTSV4RRFFQ69G5FAV\"", nullptr},
      {"last_active_project_id", "\"01ARZ3NDEKTSV4RRFFQ69G5FAVX\"",
       "expected null or a quoted ULID string: \"01ARZ3NDEKTSV4RRFFQ69G5FAVX\""},
      {"last_active_project_id", "01ARZ3NDEKTSV4RRFFQ69G5FAV",
       "expected null or a quoted ULID string: 01ARZ3NDEKTSV4RRFFQ69G5FAV"},
      {"onboarding_completed", "true",
       "unknown setting key 'onboarding_completed' — only the canonical KV slots from migration 0006 are allowed"},
      {"cloud_sync_session_token", "\"tok\"",
       "unknown setting key 'cloud_sync_session_token' — only the canonical KV slots from migration 0006 are allowed"},
  };
  // Whatever follows a NUL byte is not JSON either.
  using namespace std::string_view_literals;
  // Kept out of the table because its `const char*` values would end at the NUL. The sv literal
  // carries its full length, so the validator sees the trailing junk.
  auto nul = validate_setting("lang", "\"en\"\0junk"sv);
  ASSERT_FALSE(nul);
  // The message must keep the NUL and what follows it, so the comparison uses a sized view too.
  EXPECT_EQ(nul.error().text(), "expected one of en/pt-br: \"en\"\0junk"sv);
  for (const auto& c : cases) {
    auto r = validate_setting(c.key, c.value);
    if (!c.message) {
      EXPECT_TRUE(r) << c.key << " " << c.value;
      continue;
    }
    // ASSERT rather than EXPECT: calling error() on a success value would be undefined, so the
    // test has to stop here.
    ASSERT_FALSE(r) << c.key << " " << c.value;
    EXPECT_EQ(r.error().field(), std::string("settings.") + c.key);
    EXPECT_EQ(r.error().text(), c.message);
  }
}

TEST(Settings, GetSetThroughTheTable) {
  zelk::testing::TempDir home;
  // The directory is declared before the state and so is destroyed after it, when the database is
  // no longer held by the state. The home path is fresh, so the test starts with a new database.
  auto state = boot_app_state(BootOptions{.db_path = home.path() / "db.sqlite", .command_threads = 1});
  ASSERT_TRUE(state) << state.error().message;
  CommandTable table;
  register_settings_commands(table);
  auto call = [&](const char* name, const char* args) { return table.call(**state, name, args, nullptr); };

  // Nothing has been set yet, so a new database already holds a theme value, whereas an unknown
  // key reads as null.
  EXPECT_EQ(*call("settings_get", R"({"key":"theme"})"), "\"system\"");
  EXPECT_EQ(*call("settings_get", R"({"key":"never"})"), nullptr);
  EXPECT_EQ(*call("settings_set", R"({"key":"theme","value":" \"dark\""})"), nullptr);
  // The leading blank survives the round trip: the text is validated but stored unchanged.
  EXPECT_EQ(*call("settings_get", R"({"key":"theme"})"), " \"dark\"");
  // A missing argument serialises to a bare string, while a refused value gives an object with a
  // `message`, as the next check shows.
  EXPECT_EQ(call("settings_set", R"({"key":"theme"})").error().to_json(),
            "invalid args `value` for command `settings_set`: command settings_set missing required key value");
  EXPECT_EQ(call("settings_set", R"({"key":"lang","value":"\"xx\""})").error().to_json()["message"],
            "validation failed on `settings.lang`: expected one of en/pt-br: \"xx\"");

  // The cloud bearer token is never handed to the page, even when stored.
  ASSERT_TRUE((*state)->db->execute("INSERT INTO settings (key, value, updated_at) VALUES (?1, ?2, 0)",
                                    {"cloud_sync_session_token", "\"secret\""}));
  EXPECT_EQ(*call("settings_get", R"({"key":"cloud_sync_session_token"})"), nullptr);

  // A broken database surfaces as kind db.
  ASSERT_TRUE((*state)->db->execute("DROP TABLE settings"));
  // Stays last, as the settings table no longer exists after the DROP.
  EXPECT_EQ(call("settings_get", R"({"key":"theme"})").error().to_json()["kind"], "db");
}

}  // namespace
}  // namespace zelk::desktop
