/*
 * Covers the cleaning of stored values with a table, then the choice between environment and
 * database as one sequence of steps. The second test changes a process-wide variable and one
 * settings row, so its steps build on the state that earlier ones left.
 */
#include "cloud_sync/session_token.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

#include "byok/test_state.hpp"

namespace zelk::desktop::cloud_sync {
namespace {

TEST(SessionToken, StoredValueCleaning) {
  struct Case {
    std::string stored;
    std::optional<std::string> expected;
  };
  // Each end loses all its quotes, so ""two"" becomes two, while the inner \" of a\"b keeps its
  // backslash. Trimming happens once, before the quotes go: three spaces inside quotes remain as
  // the token.
  const Case cases[] = {
      {R"("tok")", "tok"},
      {"  \"tok\"\n", "tok"},
      {"null", std::nullopt},
      {R"("null")", std::nullopt},
      {"NULL", "NULL"},
      {R"("")", std::nullopt},
      {"\"", std::nullopt},
      {R"("   ")", "   "},
      {"bare", "bare"},
      {R"(""two""")", "two"},
      {R"("a\"b")", R"(a\"b)"},
      {"\xC2\xA0\xE3\x80\x80\"tok\"\xE2\x80\xA8", "tok"},  // NBSP, ideographic space, line separator
      {"\t \r\n", std::nullopt},
      {"\"\xC2\xA0x\"", "\xC2\xA0x"},  // white space inside the quotes stays
  };
  for (const auto& c : cases) EXPECT_EQ(stored_session_token(c.stored), c.expected) << c.stored;
}

TEST(SessionToken, EnvironmentFirstThenSettings) {
  testing::TestState ts([](CommandTable&) {});
  auto& pool = *ts.state->db;
  ::unsetenv("ZELK_CLOUD_SESSION_TOKEN");
  EXPECT_EQ(cloud_session_token(pool), std::nullopt) << "no row, no variable";

  ASSERT_TRUE(pool.execute("INSERT INTO settings (key, value, updated_at) VALUES ('cloud_sync_session_token', ?1, 0)",
                           {"\"stored-tok\""}));
  EXPECT_EQ(cloud_session_token(pool), "stored-tok");

  ::setenv("ZELK_CLOUD_SESSION_TOKEN", "  env tok  ", 1);
  EXPECT_EQ(cloud_session_token(pool), "  env tok  ") << "the variable is used unchanged";
  ::setenv("ZELK_CLOUD_SESSION_TOKEN", "null", 1);
  // Unlike a stored null, the same word in the variable is a token, since stored_session_token is
  // not applied to it.
  EXPECT_EQ(cloud_session_token(pool), "null");
  ::setenv("ZELK_CLOUD_SESSION_TOKEN", "", 1);
  EXPECT_EQ(cloud_session_token(pool), "stored-tok") << "empty falls through to the table";
  ::setenv("ZELK_CLOUD_SESSION_TOKEN", "\xFF\xFE", 1);
  EXPECT_EQ(cloud_session_token(pool), "stored-tok") << "invalid UTF-8 falls through";
  ::unsetenv("ZELK_CLOUD_SESSION_TOKEN");

  // The byte FF cannot occur in UTF-8, and the cast turns the bytes into text as they are. The
  // variable is unset by now, as a valid value there would hide the row.
  ASSERT_TRUE(pool.execute(
      "UPDATE settings SET value = CAST(x'22746FFF6B22' AS TEXT) WHERE key = 'cloud_sync_session_token'"));
  EXPECT_EQ(cloud_session_token(pool), std::nullopt) << "a stored value that is not UTF-8 text is absent";

  ASSERT_TRUE(pool.execute("DROP TABLE settings"));
  EXPECT_EQ(cloud_session_token(pool), std::nullopt) << "a failing read is absent";
}

}  // namespace
}  // namespace zelk::desktop::cloud_sync
