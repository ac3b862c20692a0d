/*
 * Pins the exact output of both scrubbing functions: the label stands where the token was, and the
 * text around it stays byte for byte.
 */
#include "cloud_sync/secret_scrub.hpp"

#include <string>

#include <gtest/gtest.h>

namespace zelk::desktop::cloud_sync {
namespace {

TEST(SecretScrub, EverySpellingOfTheTokenGoes) {
  // The slash, plus, space, quotes and equals sign make the spellings differ: the space is %20
  // percent-encoded but + form-encoded, and the quotes gain a backslash in JSON.
  const std::string token = "tok/Ab+c \"d\"=";
  struct Case {
    std::string text;
    std::string scrubbed;
  };
  const Case cases[] = {
      {"Authorization: Bearer " + token, "Authorization: Bearer [REDACTED:session-token]"},
      {R"({"auth":"Bearer tok/Ab+c \"d\"="})", R"({"auth":"Bearer [REDACTED:session-token]"})"},
      {"GET /x?t=tok%2FAb%2Bc%20%22d%22%3D", "GET /x?t=[REDACTED:session-token]"},
      {"t=tok%2FAb%2Bc+%22d%22%3D&u=1", "t=[REDACTED:session-token]&u=1"},
      {token + token, "[REDACTED:session-token][REDACTED:session-token]"},
      {"nothing here", "nothing here"},
  };
  for (const auto& c : cases) EXPECT_EQ(scrub_secret(c.text, token), c.scrubbed) << c.text;
  EXPECT_EQ(scrub_secret("keep all", ""), "keep all");
  // A token that the label itself contains is still replaced, and the text ends.
  EXPECT_EQ(scrub_secret("a session b", "session"), "a [REDACTED:session-token] b");
}

TEST(SecretScrub, TheReadersQuotedBytesAreDropped) {
  // The quoted bytes hold a quote in tok-se'cret and no "; expected" follows, so the last quote of
  // the message closes them.
  EXPECT_EQ(without_read_echo("[json.exception.parse_error.101] parse error at line 1, column 30: syntax error while "
                              "parsing value - invalid string: control character U+000A (LF) must be escaped to "
                              "\\u000A or \\n; last read: '\"Bearer tok-se'cret<U+000A>'"),
            "[json.exception.parse_error.101] parse error at line 1, column 30: syntax error while parsing value - "
            "invalid string: control character U+000A (LF) must be escaped to \\u000A or \\n; last read: '...'");
  // The echo is x', so two quotes stand in a row; the second, directly before "; expected", is the
  // closing one and the tail behind it survives.
  EXPECT_EQ(without_read_echo("syntax error while parsing object - unexpected ','; last read: 'x''; expected string"),
            "syntax error while parsing object - unexpected ','; last read: '...'; expected string");
  EXPECT_EQ(without_read_echo("missing field `accepted`"), "missing field `accepted`");
}

}  // namespace
}  // namespace zelk::desktop::cloud_sync
