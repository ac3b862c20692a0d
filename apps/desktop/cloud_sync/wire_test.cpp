/*
 * Pins the exact bytes the writer produces and what the readers accept or refuse. Valid bodies are
 * checked field by field, and invalid ones run through one table that names the reader to call and
 * a part of the expected message.
 */
#include "cloud_sync/wire.hpp"

#include <string>

#include <gtest/gtest.h>

namespace zelk::desktop::cloud_sync {
namespace {

TEST(SyncWire, PushRequestIsCompactInFixedOrderAndRoundTrips) {
  SyncPushRequest req{.project_id = "P", .device_id = "D", .lamport_clock = 7, .rows = {}};
  // The nested braces become an object because every inner pair starts with a string. With no
  // deletion time, the key must be missing from this row's text.
  req.rows.push_back({.table = "squad", .id = "S1", .payload = {{"name", "n"}, {"status", "pending"}},
                      .lamport_clock = 0, .device_id = "D", .deleted_at = std::nullopt});
  // A null payload has to appear as null, and a negative clock is allowed.
  req.rows.push_back({.table = "squad", .id = "S2", .payload = nullptr, .lamport_clock = -3, .device_id = "D",
                      .deleted_at = 1700000000000});
  auto text = write_push_request(req);
  // Dereferencing an expected that holds an error is undefined, so the test stops here if writing
  // failed.
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text,
            R"({"project_id":"P","device_id":"D","lamport_clock":7,"rows":[)"
            R"({"table":"squad","id":"S1","payload":{"name":"n","status":"pending"},"lamport_clock":0,"device_id":"D"},)"
            R"({"table":"squad","id":"S2","payload":null,"lamport_clock":-3,"device_id":"D","deleted_at":1700000000000}]})");
  auto back = read_push_request(*text);
  ASSERT_TRUE(back) << back.error();
  // The defaulted comparison covers the rows and their payloads, so a value lost on either way
  // would show.
  EXPECT_EQ(*back, req);

  // A stored text with extra keys and a null deletion time is written back without them.
  auto stored = read_push_request(
      R"( {"extra":[1],"rows":[{"id":"S","table":"t","payload":1,"lamport_clock":1,"device_id":"D","deleted_at":null,"x":{}}],)"
      R"("lamport_clock":0,"device_id":"D","project_id":"P"} )");
  ASSERT_TRUE(stored) << stored.error();
  // The input names its rows before project_id and id before table; the output is back in the
  // writer's order.
  EXPECT_EQ(*write_push_request(*stored),
            R"({"project_id":"P","device_id":"D","lamport_clock":0,"rows":[{"table":"t","id":"S","payload":1,"lamport_clock":1,"device_id":"D"}]})");
}

TEST(SyncWire, WritingInvalidUtf8FailsWithTheWritersMessage) {
  // The byte FF never occurs in valid UTF-8, so dump cannot write this text.
  SyncPushRequest req{.project_id = std::string("\xff"), .device_id = "D", .lamport_clock = 0, .rows = {}};
  auto text = write_push_request(req);
  ASSERT_FALSE(text);
  // Only a part of the text is matched, as the wording belongs to the JSON library.
  EXPECT_NE(text.error().find("UTF-8"), std::string::npos) << text.error();
}

TEST(SyncWire, PushResponseReading) {
  auto only_accepted = read_push_response(R"({"accepted":3})");
  ASSERT_TRUE(only_accepted) << only_accepted.error();
  EXPECT_EQ(only_accepted->accepted, 3u);
  EXPECT_TRUE(only_accepted->conflicts.empty());

  // The count is the largest that fits 32 bits. The first conflict has just `table`, its one
  // required key; the second has every key and an unknown `more`; the third has a null winner.
  auto full = read_push_response(
      R"({"accepted":4294967295,"conflicts":[{"table":"squad"},{"id":"c","table":"t","row_id":"r","winner":{"a":1},"error":"e","rejected":"x","more":true},{"table":"t","winner":null}]})");
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->accepted, 4294967295u);
  // Stops before the indexing below if the list is shorter.
  ASSERT_EQ(full->conflicts.size(), 3u);
  EXPECT_EQ(full->conflicts[1].row_id, "r");
  EXPECT_EQ(full->conflicts[1].winner->dump(), R"({"a":1})");
  // Null reads as an empty optional, not as one that holds a JSON null.
  EXPECT_FALSE(full->conflicts[2].winner);
}

TEST(SyncWire, PullResponseReading) {
  // has_more is true beside a null cursor: the reader takes each field on its own and does not
  // relate them.
  auto page = read_pull_response(
      R"({"rows":[{"id":"S","table":"squad","payload":{"name":"x"},"lamport_clock":-5,"device_id":"D2","deleted_at":9}],"next_cursor":null,"has_more":true})");
  ASSERT_TRUE(page) << page.error();
  ASSERT_EQ(page->rows.size(), 1u);
  EXPECT_EQ(page->rows[0].lamport_clock, -5);
  EXPECT_EQ(page->rows[0].deleted_at, 9);
  EXPECT_FALSE(page->next_cursor);
  EXPECT_TRUE(page->has_more);
  auto cursor = read_pull_response(R"({"rows":[],"next_cursor":"abc=","has_more":false})");
  ASSERT_TRUE(cursor) << cursor.error();
  EXPECT_EQ(cursor->next_cursor, "abc=");
}

// One refused body's label, its reader and a fragment its message must contain; the text itself is
// paired with it in the table.
struct BadDocument {
  const char* what;
  char record;  // 'q' push request, 's' push response, 'p' pull response
  const char* error_part;
};

TEST(SyncWire, BadDocumentsAreRefusedWithAReason) {
  // Has no lamport_clock, so that cases built on it can add their own.
  const std::string row = R"("id":"S","table":"squad","payload":1,"device_id":"D")";
  // Opens the document, the array and the row and ends in a comma; a case adds members and closes
  // with }]}.
  const std::string rows_with = R"({"has_more":false,"rows":[{)" + row + ",";
  // 1.0 and 1e2 are whole numbers but are parsed as floating point, hence refused. The last text
  // gives its length, 18 characters plus the NUL, because a plain literal would end at that byte.
  const std::vector<std::pair<BadDocument, std::string>> cases = {
      {{"accepted missing", 's', "missing field `accepted`"}, R"({"conflicts":[]})"},
      {{"accepted negative", 's', "negative value for `accepted`"}, R"({"accepted":-1})"},
      {{"accepted fraction", 's', "without fraction"}, R"({"accepted":1.0})"},
      {{"accepted exponent", 's', "without fraction"}, R"({"accepted":1e2})"},
      {{"accepted too big", 's', "unsigned 32-bit"}, R"({"accepted":4294967296})"},
      {{"accepted a string", 's', "`accepted`"}, R"({"accepted":"3"})"},
      {{"conflicts null", 's', "expected an array for `conflicts`"}, R"({"accepted":1,"conflicts":null})"},
      {{"conflict without table", 's', "missing field `table` at conflicts/0"},
       R"({"accepted":1,"conflicts":[{"id":"x"}]})"},
      {{"repeated key", 's', "duplicate field at /accepted"}, R"({"accepted":1,"accepted":2})"},
      {{"repeated key deep in a payload", 'p', "duplicate field at /rows/0/payload/a"},
       R"({"has_more":false,"rows":[{"id":"S","table":"squad","payload":{"a":1,"a":2},"lamport_clock":1,"device_id":"D"}]})"},
      {{"trailing garbage", 's', "parse error"}, R"({"accepted":1} x)"},
      {{"syntax error names its place", 's', "line 1, column"}, R"({"accepted":})"},
      {{"not an object", 's', "expected a JSON object"}, R"([1])"},
      {{"empty body", 's', "parse error"}, ""},
      {{"has_more missing", 'p', "missing field `has_more`"}, R"({"rows":[]})"},
      {{"has_more a number", 'p', "`has_more`"}, R"({"rows":[],"has_more":1})"},
      {{"has_more a string", 'p', "`has_more`"}, R"({"rows":[],"has_more":"true"})"},
      {{"rows missing", 'p', "missing field `rows`"}, R"({"has_more":false})"},
      {{"next_cursor a number", 'p', "`next_cursor`"}, R"({"rows":[],"has_more":false,"next_cursor":5})"},
      {{"clock one above i64", 'p', "signed 64-bit range for `lamport_clock` at rows/0"},
       rows_with + R"("lamport_clock":9223372036854775808}]})"},
      {{"clock far beyond i64", 'p', "`lamport_clock` at rows/0"},
       rows_with + R"("lamport_clock":1e30}]})"},
      {{"payload missing", 'p', "missing field `payload` at rows/0"},
       R"({"has_more":false,"rows":[{"id":"S","table":"squad","lamport_clock":1,"device_id":"D"}]})"},
      {{"deleted_at a string", 'p', "`deleted_at` at rows/0"},
       rows_with + R"("lamport_clock":1,"deleted_at":"now"}]})"},
      {{"row not an object", 'p', "expected an object at rows/0"}, R"({"has_more":false,"rows":[3]})"},
      {{"request device missing", 'q', "missing field `device_id`"},
       R"({"project_id":"P","lamport_clock":0,"rows":[]})"},
      {{"request id a number", 'q', "expected a string for `id` at rows/0"},
       R"({"project_id":"P","device_id":"D","lamport_clock":0,"rows":[{"id":1,"table":"t","payload":1,"lamport_clock":0,"device_id":"D"}]})"},
      {{"NUL byte", 'q', "NUL byte"}, std::string("{\"project_id\":\"P\"}\0", 19)},
  };
  for (const auto& [c, text] : cases) {
    std::string error;
    switch (c.record) {
      case 'q':
        // An accepted body leaves `error` empty, so the check after the switch fails too, and the
        // loop goes on to the next case.
        if (auto r = read_push_request(text); r) ADD_FAILURE() << c.what << ": accepted"; else error = r.error();
        break;
      case 's':
        if (auto r = read_push_response(text); r) ADD_FAILURE() << c.what << ": accepted"; else error = r.error();
        break;
      default:
        if (auto r = read_pull_response(text); r) ADD_FAILURE() << c.what << ": accepted"; else error = r.error();
    }
    EXPECT_NE(error.find(c.error_part), std::string::npos) << c.what << ": " << error;
  }
}

}  // namespace
}  // namespace zelk::desktop::cloud_sync
