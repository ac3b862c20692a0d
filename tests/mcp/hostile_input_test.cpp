// Whatever a client sends, the real server answers the next message, in bounded memory.
#include "session.hpp"

#include <fmt/format.h>

namespace zelk::mcp::testing {
namespace {

using json = nlohmann::json;

// Writes `chunk` `times` times, so that no case needs its whole input in memory.
void write_repeated(Child& c, const std::string& chunk, size_t times) {
  // The same buffer is sent again on each pass, so the child receives chunk.size() * times bytes:
  // a chunk of 1 MiB with times = 200 gives 209,715,200 bytes.
  for (size_t i = 0; i < times; ++i) c.write(chunk);
}

}  // namespace

// One server takes the cases in turn, so a surplus reply or a reader stuck after one case shows up
// in the checks of that case or of a later one. Each case is followed by a ping whose answer
// proves that the reader found the start of the next message.
TEST(HostileInput, EveryCaseIsAnsweredAndTheNextMessageToo) {
  Home h;
  Session s(h.home);
  // The loop's log line marks the end of start-up. Reading the memory before it would give a
  // baseline that lacks what loading the embedder and opening the database cost.
  s.child().wait_stderr([](const std::string& e) { return e.find("entering JSON-RPC stdio loop") != std::string::npos; });
  // The baseline is printed for comparison and takes no part in a check; the limit further down is
  // absolute.
  const size_t baseline = s.child().peak_rss_kib().value_or(0);
  constexpr size_t kMiB = size_t{1} << 20;

  struct Case {
    const char* name;
    std::function<void(Child&)> send;
    int parse_errors;  // -32700 replies the case itself earns
  };
  // There is no newline in it, so 200 writes in a row still make one line. The lambdas below hold
  // it by reference, which is why it is declared before the table and must outlive it.
  const std::string one_mib_line(kMiB, 'x');
  const Case cases[] = {
      {"a 200 MiB line", [&](Child& c) { c.write("{\"a\":\""); write_repeated(c, one_mib_line, 200); c.write("\"}\n"); }, 1},
      {"a 200 MiB body",
       [&](Child& c) {
         // The announced length must equal what the next statement writes, 200 * 1,048,576 bytes.
         // With any other number the ping would start inside the body, or the body's tail would be
         // read as a new message.
         c.write(fmt::format("Content-Length: {}\r\n\r\n", 200 * kMiB));
         write_repeated(c, one_mib_line, 200);
       },
       1},
      {"a 63 MiB body of empty objects",
       [&](Child& c) {
         std::string chunk;
         // kMiB / 3 is 349,525 after integer division, and each object with its comma takes 3
         // bytes, so a chunk holds 1,048,575 bytes, one short of a MiB.
         for (size_t i = 0; i < kMiB / 3; ++i) chunk += "{},";
         const size_t n = 63;
         // The 4 extra bytes are the opening bracket written here and the three characters that
         // close the array. In all 63 * 1,048,575 + 4 = 66,060,229 bytes, which is below 64 MiB
         // (67,108,864), so the body is not over that size and still has to earn a parse error.
         c.write(fmt::format("Content-Length: {}\r\n\r\n[", n * chunk.size() + 4));
         write_repeated(c, chunk, n);
         // The last object has no comma after it, which keeps the array well-formed JSON: the
         // refusal cannot come from a syntax slip in the test's own input.
         c.write("{}]");
       },
       1},
      {"nesting 100,000 deep", [](Child& c) { c.write("{\"a\":" + std::string(100000, '[') + "\n"); }, 1},
      {"a million small values on one line",
       [](Child& c) {
         // With the first 0 the array has 1,200,001 values in a line of about 2.4 MB. The JSON is
         // valid and short next to the other cases, so what is tested is the number of values.
         std::string line = "{\"a\":[0";
         for (int i = 0; i < 1'200'000; ++i) line += ",0";
         c.write(line + "]}\n");
       },
       1},
      {"byte-order mark and blanks", [](Child& c) { c.write("\xEF\xBB\xBF  {\"jsonrpc\":\"2.0\",\"method\":\"initialized\"}\n"); }, 0},
      {"blank lines", [](Child& c) { c.write("\n\r\n \t\n\n"); }, 0},
      {"a line that is not UTF-8", [](Child& c) { c.write("{\"id\":1,\"method\":\"ping\",\"x\":\"\xff\xfe\"}\n"); }, 1},
      {"a body that is not UTF-8", [](Child& c) { c.write(frame("{\"id\":1,\"x\":\"\xc3\x28\"}")); }, 1},
      {"an empty body", [](Child& c) { c.write(frame("")); }, 1},
      {"a cut-off line", [](Child& c) { c.write("{\"id\":1,\"method\":\n"); }, 1},
  };
  // The first ping gets id 101. The cases use id 1 at most, so an answer to something inside a
  // case cannot be taken for the ping's answer.
  int id = 100;
  // This is a running total, because the output searched below holds the replies to the earlier
  // cases too. It reaches 5 after the first five cases, stays there for the two blank ones and
  // ends at 9.
  int parse_errors = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.send(s.child());
    parse_errors += c.parse_errors;
    // Doubled braces are fmt's escape for a single one, and the lone pair takes the id. The id is
    // raised here, so the expected pong on the next line has to be built after it.
    const std::string ping = fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"ping"}})", ++id);
    const std::string pong = fmt::format(R"({{"id":{},"jsonrpc":"2.0","result":{{}}}})", id);
    // The ping goes out as a plain line even when the case was a Content-Length frame, so the
    // reader must also cope with the change of framing.
    s.child().write(ping + "\n");
    // The wait looks for this ping's id and not for any output, since the case's own error reply
    // may arrive first. The server may have 200 MiB to read before it gets to the ping, hence the
    // long limit.
    std::string out = s.child().wait_stdout([&](const std::string& o) { return o.find(pong) != std::string::npos; },
                                            std::chrono::seconds(60));
    // Without an answer the later counts would mean nothing, so the test stops here and shows the
    // start of the server's stderr.
    ASSERT_NE(out.find(pong), std::string::npos) << "no answer after the case; stderr:\n" << s.child().err().substr(0, 2000);
    size_t replies = 0;
    // Counts the error code over the whole output so far; the search restarts one character after
    // each hit.
    for (size_t at = out.find("-32700"); at != std::string::npos; at = out.find("-32700", at + 1)) ++replies;
    EXPECT_EQ(replies, static_cast<size_t>(parse_errors)) << out.substr(0, 2000);
    // A peak does not go down again, so the limit is checked for this case and those before it,
    // and the first name to fail is the case that raised it. The figures are in KiB: 768 * 1024
    // stands for 768 MiB.
    const size_t peak = s.child().peak_rss_kib().value_or(0);
    std::printf("[ hostile ] %-40s peak RSS %zu MiB (at start %zu MiB)\n", c.name, peak / 1024, baseline / 1024);
    // Nothing is kept beyond one message of at most 64 MiB and its parse.
    EXPECT_LT(peak, size_t{768} * 1024) << c.name;
  }
  // The server stays the same process all along and ends cleanly.
  EXPECT_EQ(s.finish(), 0);
  // The cases have to be refused as bad messages. An entry of this kind would mean that one of
  // them had been treated as a failed read of the stream.
  EXPECT_EQ(s.child().err().find("\"level\":\"ERROR\",\"fields\":{\"message\":\"frame read error\""), std::string::npos);
}

// Input that is neither a message nor a well-formed frame gets one answer, and the message
// after it is served: nothing puts the reader into a state it cannot leave.
TEST(HostileInput, StrayLinesBatchesAndFaultyFramesAreAnsweredAlone) {
  Home h;
  Session s(h.home);
  struct Case {
    const char* name;
    std::string input;
    const char* reply;  // the one reply the case earns, id null
  };
  // The 200,000 brackets are never closed, yet they earn this text and not a parse error, so the
  // refusal must not depend on parsing the array to its end.
  const std::string batch_refused = R"({"error":{"code":-32600,"message":"batch requests are not supported"},"id":null,"jsonrpc":"2.0"})";
  const std::string stray = R"({"error":{"code":-32700,"message":"parse error: line is neither a JSON-RPC message nor a header"},"id":null,"jsonrpc":"2.0"})";
  // The ping in front of the NUL is 40 bytes long, so the NUL has the zero-based offset 40, both
  // in the line and in the framed body.
  const std::string nul = "parse error: NUL byte at offset 40";
  // The two NUL inputs pass their length to std::string, because building from a plain literal
  // would stop at the NUL: 40 + 1 + 8 + 1 = 50 for the line with its newline, 40 + 1 + 7 = 48 for
  // the body. The reply pointers come from the strings above, which must stay alive and unchanged
  // while the table is used.
  const Case cases[] = {
      {"a batch", "[1,2]\n", batch_refused.c_str()},
      {"a batch of pings", R"([{"jsonrpc":"2.0","id":1,"method":"ping"},{"jsonrpc":"2.0","id":2,"method":"ping"}])" "\n", batch_refused.c_str()},
      {"200,000 opening brackets", std::string(200000, '[') + "\n", batch_refused.c_str()},
      {"a stray word", "hello\n", stray.c_str()},
      {"a length that is no number", "Content-Length: x\r\n\r\n{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}",
       "parse error: invalid Content-Length header ` x`: invalid digit found in string"},
      {"a header block without a length", "X-Client: t\r\n\r\n{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}",
       "parse error: missing Content-Length header"},
      {"a header block without a length, its body left open", "X-Client: t\r\n\r\n{\"jsonrpc\":\"2.0\",\"id\":[1,\n",
       "parse error: missing Content-Length header"},
      {"a header line that is not UTF-8", "X-Bad: \xc3\x28\r\nContent-Length: 2\r\n\r\n{}", "parse error: stream did not contain valid UTF-8"},
      {"a line with a NUL and garbage after the message",
       std::string("{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"ping\"}\0garbage}\n", 50), nul.c_str()},
      {"a body with a NUL and garbage after the message",
       frame(std::string("{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"ping\"}\0garbage", 48)), nul.c_str()},
  };
  int id = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // What is already in the output belongs to earlier cases; the searches below start at this
    // offset.
    const size_t from = s.child().out().size();
    // Some inputs end without a newline, so the ping follows directly on the closing brace of a
    // body whose length the server was not told.
    s.child().write(c.input);
    const std::string pong = fmt::format(R"({{"id":{},"jsonrpc":"2.0","result":{{}}}})", ++id);
    s.child().write(fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"ping"}})", id) + "\n");
    std::string out = s.child().wait_stdout([&](const std::string& o) { return o.find(pong, from) != std::string::npos; });
    ASSERT_NE(out.find(pong, from), std::string::npos) << "no answer after the case; stderr:\n" << s.child().err().substr(0, 2000);
    // The bytes between the old end of the output and the pong are what the case itself was
    // answered with.
    const std::string got = out.substr(from, out.find(pong, from) - from);
    // One reply, with id null and the expected text; nothing answered for what the case carried.
    EXPECT_NE(got.find(c.reply), std::string::npos) << got;
    // Equal first and last positions mean at most one occurrence. They are also equal when there
    // is none, so the next check is needed to make it exactly one.
    EXPECT_EQ(got.find("\"id\":null"), got.rfind("\"id\":null")) << got;
    EXPECT_NE(got.find("\"id\":null"), std::string::npos) << got;
    // Several inputs carry a complete ping with id 1, 2 or 7. A result here would mean that it had
    // been run although its wrapping was refused.
    EXPECT_EQ(got.find("\"result\""), std::string::npos) << got;
  }
  EXPECT_EQ(s.finish(), 0);
}

// Ids come back as they were sent, byte for byte; an id or a version that JSON-RPC 2.0 does
// not allow, and a member given twice, are refused with id null before anything runs. Each
// case is followed by a ping, and the replies in between are exactly the case's own.
TEST(HostileInput, IdsVersionsAndRepeatedMembersAreAnsweredAsJsonRpcSays) {
  Home h;
  Session s(h.home);
  // The message is pasted into the JSON text as it is, so callers pass quotes already escaped, as
  // in \"id\".
  auto refused = [](const std::string& message) {
    return R"({"error":{"code":-32600,"message":")" + message + R"("},"id":null,"jsonrpc":"2.0"})";
  };
  const std::string bad_id = refused(R"(invalid request: \"id\" must be a string, a number or null)");
  const std::string bad_version = refused(R"(invalid request: \"jsonrpc\" must be \"2.0\")");
  // Both helpers take the id as JSON text and not as a value. That lets a case use spellings a
  // number type would lose, or ids that are no valid id at all, such as true or [1].
  auto pong = [](const std::string& id) { return R"({"id":)" + id + R"(,"jsonrpc":"2.0","result":{}})"; };
  auto ping = [](const std::string& id) { return R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"ping"})"; };
  struct Case {
    std::string body;
    std::string reply;  // empty: none
  };
  const std::string long_name(size_t{1} << 20, 'm');
  // Each character takes 2 bytes, so the name has 300 characters in 600 bytes. The expected reply
  // keeps 400 bytes of it and 200 of the one-byte name: the cut is made after 200 characters, not
  // bytes.
  std::string wide_name;
  for (int i = 0; i < 300; ++i) wide_name += "\xc3\xa9";
  // 18446744073709551616 is 2^64, one more than an unsigned 64-bit integer holds, and 1e-400 would
  // become zero in a double, so ids have to travel as text. In the sixth case the key is written
  // with an escape and still counts as "id".
  const Case cases[] = {
      {ping("123456789012345678901234567890"), pong("123456789012345678901234567890")},
      {ping("18446744073709551616"), pong("18446744073709551616")},
      {ping("1e-400"), pong("1e-400")},
      {ping("-0"), pong("-0")},
      {ping("1.0E+2"), pong("1.0E+2")},
      {R"({"jsonrpc":"2.0","\u0069d" : 5 ,"method":"ping"})", pong("5")},
      {ping("true"), bad_id},
      {ping(R"({"k":1})"), bad_id},
      {ping("[1]"), bad_id},
      {R"({"id":1,"method":"ping"})", bad_version},
      {R"({"method":"ping"})", bad_version},
      {R"({"jsonrpc":"1.0","id":1,"method":"ping"})", bad_version},
      {R"({"jsonrpc":2.0,"id":1,"method":"ping"})", bad_version},
      {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", refused("batch requests are not supported")},
      {R"({"jsonrpc":"2.0","id":1,"method":"ping","method":"tools/call","params":{"name":"zelk.get_task","arguments":{}}})",
       refused(R"(invalid request: repeated key \"method\")")},
      {R"({"jsonrpc":"2.0","id":1,"method":"ping","id":2})", refused(R"(invalid request: repeated key \"id\")")},
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"zelk.get_task","name":"zelk.report_cost"}})",
       refused(R"(invalid request: repeated key \"name\" in /params)")},
      {R"({"jsonrpc":"2.0","id":9,"method":")" + long_name + R"("})",
       R"({"error":{"code":-32601,"message":"method not found: )" + long_name.substr(0, 200) +
           "\u2026" R"("},"id":9,"jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"2.0","id":9,"method":")" + wide_name + R"("})",
       R"({"error":{"code":-32601,"message":"method not found: )" + wide_name.substr(0, 400) +
           "\u2026" R"("},"id":9,"jsonrpc":"2.0"})"},
  };
  int id = 100;
  for (const auto& c : cases) {
    // One body holds a method name of 1 MiB, so the trace is cut to its first 120 characters.
    SCOPED_TRACE(c.body.substr(0, 120));
    const size_t from = s.child().out().size();
    s.child().write(frame(c.body));
    // The expected pong includes its Content-Length header, so the position found below is where
    // the frame begins and the text before it is exactly the case's reply.
    const std::string after = frame(pong(std::to_string(++id)));
    s.child().write(frame(ping(std::to_string(id))));
    std::string out = s.child().wait_stdout([&](const std::string& o) { return o.find(after, from) != std::string::npos; });
    const size_t at = out.find(after, from);
    ASSERT_NE(at, std::string::npos) << "no answer after the case; stderr:\n" << s.child().err().substr(0, 2000);
    // Compares whole frames, header included, so a wrong length or a second reply fails as well as
    // a wrong text.
    EXPECT_EQ(out.substr(from, at - from), c.reply.empty() ? "" : frame(c.reply));
    // Nothing may follow the pong. This also makes the start offset of the next case exact.
    EXPECT_EQ(out.size(), at + after.size()) << "the ping is answered last";
  }
  EXPECT_EQ(s.finish(), 0);
}

}  // namespace zelk::mcp::testing
