/*
 * Exercises the path from message text to Request, along with the two text helpers around it:
 * member_text, which supplies the bytes of numeric ids, and text_head, which shortens quoted
 * names. Each body goes through parse_body and then read_request, and both kinds of refusal are
 * reduced to their message so that one table can hold accepted and refused messages.
 */
#include "server/request.hpp"

#include "transport/frames.hpp"
#include "util/member_text.hpp"
#include "util/text_head.hpp"

#include <gtest/gtest.h>

namespace zelk::mcp {
namespace {

// The request read from `body` as the loop reads it, or the refusal's message.
std::expected<Request, std::string> read(const std::string& body) {
  auto message = parse_body(body);
  if (!message) return std::unexpected(message.error().message);
  auto request = read_request(std::move(*message), body);
  if (!request) {
    // A message that parsed can only be refused with this kind. Parse failures return earlier and
    // are not checked for it.
    EXPECT_EQ(request.error().kind, ErrorKind::InvalidRequest) << body;
    return std::unexpected(request.error().message);
  }
  return std::move(*request);
}

const std::string kBadId = "invalid request: \"id\" must be a string, a number or null";
const std::string kBadVersion = "invalid request: \"jsonrpc\" must be \"2.0\"";

}  // namespace

TEST(Request, IdsComeBackAsSentAndTheEnvelopeIsChecked) {
  struct Case {
    std::string body;
    std::optional<std::string> id;  // the id's text in the reply ("-" for none)
    std::string refusal = {};       // empty: accepted
  };
  // The long integers lie just outside the 64-bit ranges or far beyond them: 18446744073709551616
  // is one more than the largest unsigned value, and -9223372036854775809 is one less than the
  // smallest signed one. 1e-400 would become zero as a double. The row with the byte order mark
  // has an id of 1 inside params and spells the outer key with an escape, so the answer 7 shows
  // that the key is decoded and the nested id is passed over.
  const Case cases[] = {
      // Numbers keep their own text: digits a double cannot hold, the sign of zero, the exponent.
      {R"({"jsonrpc":"2.0","id":123456789012345678901234567890,"method":"ping"})", "123456789012345678901234567890"},
      {R"({"jsonrpc":"2.0","id":18446744073709551616,"method":"ping"})", "18446744073709551616"},
      {R"({"jsonrpc":"2.0","id":1e-400,"method":"ping"})", "1e-400"},
      {R"({"jsonrpc":"2.0","id":-0,"method":"ping"})", "-0"},
      {R"({"jsonrpc":"2.0","id":1.0E+2,"method":"ping"})", "1.0E+2"},
      {R"({"jsonrpc":"2.0","id":-9223372036854775809,"method":"ping"})", "-9223372036854775809"},
      {"\xEF\xBB\xBF { \"params\" : {\"id\":1} , \"jsonrpc\":\"2.0\",\n\"\\u0069d\"\t:\t7 ,\"method\":\"ping\"}", "7"},
      {R"({"method":"ping","jsonrpc":"2.0","id":[1][0]})", std::nullopt, "parse error"},
      // Strings and null as the writer writes them; no id: a notification.
      {R"({"jsonrpc":"2.0","id":"a\u00e9\"","method":"ping"})", "\"a\xc3\xa9\\\"\""},
      {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", "null"},
      {R"({"jsonrpc":"2.0","method":"ping"})", "-"},
      // Ids of other types, and versions other than "2.0", are refused whatever the method.
      {R"({"jsonrpc":"2.0","id":true,"method":"ping"})", std::nullopt, kBadId},
      {R"({"jsonrpc":"2.0","id":{"k":1},"method":"ping"})", std::nullopt, kBadId},
      {R"({"jsonrpc":"2.0","id":[1],"method":"ping"})", std::nullopt, kBadId},
      {R"({"id":1,"method":"ping"})", std::nullopt, kBadVersion},
      {R"({"method":"ping"})", std::nullopt, kBadVersion},
      {R"({"jsonrpc":"1.0","id":1,"method":"ping"})", std::nullopt, kBadVersion},
      {R"({"jsonrpc":2.0,"id":1,"method":"ping"})", std::nullopt, kBadVersion},
      {R"({"jsonrpc":"2.0 ","id":1,"method":"ping"})", std::nullopt, kBadVersion},
      {R"({"jsonrpc":null,"id":1,"method":"ping"})", std::nullopt, kBadVersion},
      {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", std::nullopt, "batch requests are not supported"},
      {R"("ping")", std::nullopt, "invalid request: a message must be a JSON object"},
      // A repeated member never decides which one counts.
      {R"({"jsonrpc":"2.0","id":1,"id":2,"method":"ping"})", std::nullopt, "invalid request: repeated key \"id\""},
      {R"({"jsonrpc":"2.0","jsonrpc":"1.0","id":1,"method":"ping"})", std::nullopt,
       "invalid request: repeated key \"jsonrpc\""},
  };
  for (const auto& c : cases) {
    auto got = read(c.body);
    if (!c.refusal.empty()) {
      ASSERT_FALSE(got) << c.body;
      // Only the start is compared, so the "parse error" row need not spell out the rest of the
      // parser's message.
      EXPECT_TRUE(got.error().starts_with(c.refusal)) << c.body << "\n" << got.error();
      continue;
    }
    ASSERT_TRUE(got) << c.body << "\n" << got.error();
    EXPECT_EQ(got->method, "ping") << c.body;
    // Refused rows have left the loop by now, and each accepted row has an id text, so the
    // dereference holds. "-" means no id at all, while an id of null arrives as the text "null".
    EXPECT_EQ(got->id.value_or("-"), *c.id) << c.body;
  }
}

TEST(Request, MemberTextIsTheMembersOwnBytes) {
  // The values hold characters that would mislead a plain search for the end: "a" has an escaped
  // quote and a closing brace inside its string, and "b" has a bracket inside a nested string.
  const std::string body = R"( {"a":"x\"}","b" : [1,{"c":"]"}] , "c":{"d":[]},"e":-1.5e3} )";
  EXPECT_EQ(member_text(body, "a"), R"("x\"}")");
  EXPECT_EQ(member_text(body, "b"), R"([1,{"c":"]"}])");
  EXPECT_EQ(member_text(body, "c"), R"({"d":[]})");
  EXPECT_EQ(member_text(body, "e"), "-1.5e3");
  // "d" exists only inside "c", and the lookup does not descend into nested objects.
  EXPECT_EQ(member_text(body, "d"), std::nullopt);
  EXPECT_EQ(member_text("{}", "a"), std::nullopt);
  EXPECT_EQ(member_text("[1]", "a"), std::nullopt);
}

// The limit counts characters, not bytes: 300 two-byte letters are cut to 200 of them, which is
// 400 bytes, and 200 four-byte emoji stay whole at 800 bytes. The ellipsis is added on top of the
// limit, and only when something was cut.
TEST(Request, QuotedTextIsCutAtACharacter) {
  const std::string e_acute = "\xc3\xa9", emoji = "\xf0\x9f\x98\x80";
  auto times = [](const std::string& s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
  };
  struct Case {
    std::string text;
    std::string head;
  };
  const Case cases[] = {
      {"", ""},
      {std::string(200, 'x'), std::string(200, 'x')},
      {std::string(201, 'x'), std::string(200, 'x') + "\u2026"},
      {times(e_acute, 300), times(e_acute, 200) + "\u2026"},
      {std::string(199, 'x') + emoji + "y", std::string(199, 'x') + emoji + "\u2026"},
      {times(emoji, 200), times(emoji, 200)},
  };
  for (const auto& c : cases) EXPECT_EQ(text_head(c.text, 200), c.head) << c.text;
}

}  // namespace zelk::mcp
