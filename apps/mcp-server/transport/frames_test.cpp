#include "transport/frames.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <limits>
#include <thread>

namespace zelk::mcp {
namespace {

// Reads every frame of `input` until end of input or the first error.
std::vector<std::string> read_all(const std::string& input) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  std::thread writer([&] {
    (void)!::write(fds[1], input.data(), input.size());
    ::close(fds[1]);
  });
  FrameReader reader(fds[0]);
  std::vector<std::string> out;
  while (true) {
    auto f = reader.read_frame();
    if (!f) {
      out.push_back("error: " + f.error().message);
      break;
    }
    if (f->eof) {
      out.push_back("eof");
      break;
    }
    if (f->refused) {
      out.push_back((f->refused->kind == ErrorKind::InvalidRequest ? "invalid: " : "refused: ") + f->refused->message);
      continue;
    }
    out.push_back((f->framing == Framing::Line ? "line: " : "body: ") + f->body);
  }
  writer.join();
  ::close(fds[0]);
  return out;
}

using V = std::vector<std::string>;

}  // namespace

TEST(Frames, ContentLengthEdgeCases) {
  struct Case {
    std::string input;
    V frames;
  };
  const Case cases[] = {
      {"Content-Length: 2\r\n\r\n{}", {"body: {}", "eof"}},
      {"Content-Length:5\n\nhello", {"body: hello", "eof"}},
      {"Content-Length:   +5   \r\n\r\nhello", {"body: hello", "eof"}},
      {"content-length: 5\r\r\r\n\r\nhello", {"body: hello", "eof"}},
      {"Content-Length: 0\r\n\r\n", {"body: ", "eof"}},
      {"X-Other: 1\r\nContent-Length: 3\r\nContent-Length: 2\r\n\r\n{}", {"body: {}", "eof"}},
      // A faulty header block is answered and passed over with its body, when that can be told
      // apart: by a length that did parse, or as the one JSON value that follows the block.
      {"Content-Length: 2\r\nContent-Length: x\r\n\r\n{}", {"refused: invalid Content-Length header ` x`: invalid digit found in string", "eof"}},
      {"Content-Length: -5\r\n\r\n", {"refused: invalid Content-Length header ` -5`: invalid digit found in string", "eof"}},
      {"Content-Length: +\r\n\r\n", {"refused: invalid Content-Length header ` +`: invalid digit found in string", "eof"}},
      {"Content-Length:  \r\n\r\n", {"refused: invalid Content-Length header `  `: cannot parse integer from empty string", "eof"}},
      {"Content-Length: 18446744073709551616\r\n\r\n",
       {"refused: invalid Content-Length header ` 18446744073709551616`: number too large to fit in target type", "eof"}},
      {"Content-Length: x\r\n\r\n{\"a\":\"}\\\"{\",\"b\":[{}]}Content-Length: 2\r\n\r\n{}",
       {"refused: invalid Content-Length header ` x`: invalid digit found in string", "body: {}", "eof"}},
      {"Content-Length: x\r\nContent-Length: 3\r\n\r\nabcContent-Length: 2\r\n\r\n{}",
       {"refused: invalid Content-Length header ` x`: invalid digit found in string", "body: {}", "eof"}},
      {"X-Only: 1\r\n\r\n{\"a\":\"cut\n{\"id\":2}\n", {"refused: missing Content-Length header", "line: {\"id\":2}", "eof"}},
      // A body left open ends at its line end: the messages after it are still read.
      {"X-Only: 1\r\n\r\n{\"a\":[1,\n{\"id\":2}\n", {"refused: missing Content-Length header", "line: {\"id\":2}", "eof"}},
      {"X-Only: 1\r\n\r\n[\r\n[1]\n{\"id\":3}\n",
       {"refused: missing Content-Length header", "invalid: batch requests are not supported", "line: {\"id\":3}", "eof"}},
      // Past the limit the body is passed over unread; the frame after it still counts.
      {"Content-Length: 18446744073709551615\r\n\r\n", {"error: early eof"}},
      {"Content-Length: 99999999999999999999x\r\n\r\n",
       {"refused: invalid Content-Length header ` 99999999999999999999x`: number too large to fit in target type", "eof"}},
      {"Content-Length: 5x99999999999999999999\r\n\r\n",
       {"refused: invalid Content-Length header ` 5x99999999999999999999`: invalid digit found in string", "eof"}},
      {"Content-Length: 67108865\r\n\r\n" + std::string(67108865, 'x') + "Content-Length: 2\r\n\r\n{}",
       {"refused: Content-Length 67108865 exceeds the limit of 67108864 bytes", "body: {}", "eof"}},
      {"CONTENT-LENGTH: 2\r\ncontent-Length: 2\r\nX-Name: Content-Length: 2\r\n\r\n{}", {"refused: missing Content-Length header", "eof"}},
      // A space before the colon is no header form: a stray line, answered alone.
      {"Content-Length : 2\r\n\r\n{}", {"refused: line is neither a JSON-RPC message nor a header", "line: {}", "eof"}},
      // Blank lines between messages are skipped; a header block without a length still fails.
      {"Content-Length: 2\r\n\r\n{}\r\n\n \t\r\nContent-Length: 2\r\n\r\n{}", {"body: {}", "body: {}", "eof"}},
      {"X-Only: 1\r\n\r\n{}", {"refused: missing Content-Length header", "eof"}},
      // A line without header form ends the block and is read again as what it is.
      {"X-Only: 1\r\n{\"id\":1}\n", {"refused: header block ended by a line that is not a header", "line: {\"id\":1}", "eof"}},
      {"Content-Length: 2\r\n", {"eof"}},
      {"Content-Length: " + std::string(300, '9') + "x\r\n\r\n",
       {"refused: invalid Content-Length header ` " + std::string(255, '9') + "\u2026`: number too large to fit in target type",
        "eof"}},
      {"Content-Length: 10\r\n\r\n{}", {"error: early eof"}},
      {"Content-Length: 2\r\n\r\n\xc3\x28", {"refused: non-UTF8 body: invalid utf-8 sequence of 1 bytes from index 0", "eof"}},
      {"Content-Length: 1\r\n\r\n\xe2", {"refused: non-UTF8 body: incomplete utf-8 byte sequence from index 0", "eof"}},
      {"X-Bad: \xff\r\n", {"eof"}},
      {"X-Bad: \xff\r\nContent-Length: 2\r\n\r\n{}{\"id\":1}\n", {"refused: stream did not contain valid UTF-8", "line: {\"id\":1}", "eof"}},
      {"Content-Length: 2\r\nX-Long: " + std::string(kMaxBodyBytes + 10, 'a') + "\r\n\r\n{}{}\n",
       {"refused: header line exceeds the limit of 67108864 bytes", "line: {}", "eof"}},
      {"", {"eof"}},
      // Newline-delimited clients: one message per line, mixed with frames.
      {"{\"id\":1}\n{\"id\":2}\r\nContent-Length: 2\r\n\r\n{}", {"line: {\"id\":1}", "line: {\"id\":2}", "body: {}", "eof"}},
      // A batch, and lines that are neither message nor header, are each answered alone.
      {"[1]\n \t[" + std::string(200000, '[') + "\nhello\n\xff\xfe\n{}\n",
       {"invalid: batch requests are not supported", "invalid: batch requests are not supported",
        "refused: line is neither a JSON-RPC message nor a header", "refused: line is neither a JSON-RPC message nor a header",
        "line: {}", "eof"}},
      // A byte-order mark and blanks before the brace; a line that is not UTF-8 is refused alone.
      {"\xEF\xBB\xBF {\"id\":1}\n\t{\"id\":2}\n", {"line: {\"id\":1}", "line: {\"id\":2}", "eof"}},
      {"{\"a\":\"\xff\"}\n{\"id\":3}\n", {"refused: message is not valid UTF-8: invalid utf-8 sequence of 1 bytes from index 6",
                                     "line: {\"id\":3}", "eof"}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_all(c.input), c.frames) << c.input;
}

TEST(Frames, LongHeaderLinesCrossTheBuffer) {
  std::string header = "X-Long: " + std::string(20000, 'a') + "\r\n";
  EXPECT_EQ(read_all(header + "Content-Length: 2\r\n\r\n{}"), (V{"body: {}", "eof"}));
  std::string big(100000, 'x');
  auto frames = read_all("Content-Length: 100002\r\n\r\n\"" + big + "\"");
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].size(), 6 + 100002u);
}

TEST(Frames, WritesCompactSortedReplies) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  nlohmann::json v = {{"result", {{"b", 1}, {"a", "é"}}}, {"id", 0}, {"jsonrpc", "2.0"}};
  ASSERT_TRUE(write_frame(fds[1], v, Framing::ContentLength));
  ASSERT_TRUE(write_frame(fds[1], v, Framing::Line));
  ::close(fds[1]);
  std::string got(512, '\0');
  got.resize(static_cast<size_t>(::read(fds[0], got.data(), got.size())));
  ::close(fds[0]);
  std::string body = "{\"id\":0,\"jsonrpc\":\"2.0\",\"result\":{\"a\":\"\xc3\xa9\",\"b\":1}}";
  EXPECT_EQ(got, "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body + body + "\n");
}

// The server's own writer gives the library's compact text, byte for byte.
TEST(Frames, SerializeWritesWhatTheLibraryWrites) {
  using json = nlohmann::json;
  const json values[] = {
      nullptr, true, false, 0, -1, std::numeric_limits<int64_t>::min(), std::numeric_limits<uint64_t>::max(), 1.5,
      -0.0, 1e300, 3.0, json::array(), json::object(), "", "plain", "\"\\/\b\f\n\r\t\x01\x1f\x7f",
      "caf\u00e9 \u4e2d \U0001F600", std::string("bad \xff\xc3( cut \xe2\x82", 14),
      json::parse(R"({"b":[1,{"z":null,"a":"x"}],"a":{"":0},"\u00e9":1,"A":2.25})"),
      json{{std::string("k\xff", 2), 1}, {"n", json::binary({1, 2})}},
  };
  for (const auto& v : values) EXPECT_EQ(serialize(v), v.dump(-1, ' ', false, json::error_handler_t::replace));
  // Every byte that needs an escape, at every place around the eight-byte steps of the writer.
  for (char special : {'\0', '\x01', '\n', '\x1f', '"', '\\', '\x7f', ' ', '!', '#', '[', ']'}) {
    for (size_t len = 1; len <= 20; ++len) {
      for (size_t at = 0; at < len; ++at) {
        std::string text(len, 'a');
        text[at] = special;
        if (at + 1 < len) text[at + 1] = '\xc3', text.insert(at + 2, 1, '\xa9');
        const json v = text;
        ASSERT_EQ(serialize(v), v.dump(-1, ' ', false, json::error_handler_t::replace)) << len << " " << at;
      }
    }
  }
}

TEST(Frames, BodyParsing) {
  EXPECT_TRUE(parse_body(" {\"a\":[1,2]} \n"));
  EXPECT_FALSE(parse_body("{} x"));
  EXPECT_FALSE(parse_body(""));
  std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(parse_body(ok));
  std::string deep = std::string(128, '[') + std::string(128, ']');
  auto err = parse_body(deep);
  ASSERT_FALSE(err);
  EXPECT_NE(err.error().message.find("line 1"), std::string::npos);
  EXPECT_EQ(err.error().kind, ErrorKind::Parse);
  EXPECT_TRUE(parse_body("[\"[[[[\"]"));
  // The reader would stop at a NUL byte and take what came before for the whole message.
  for (std::string with_nul : {std::string("{\"id\":7,\"method\":\"ping\"}\0garbage", 32), std::string("{\"a\":\"\0\"}", 9),
                               std::string("\0", 1), std::string("{\"id\":7}\0", 9), std::string("{} \0 ", 5)}) {
    auto nul = parse_body(with_nul);
    ASSERT_FALSE(nul) << with_nul;
    EXPECT_EQ(nul.error().message.rfind("NUL byte at offset ", 0), 0u) << nul.error().message;
  }
  auto bad = parse_body("{\"a\":}");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message.rfind("parse error at line 1, column 6", 0), 0u) << bad.error().message;
  // A key twice in one object is refused by name, however it is spelled; text that is not
  // JSON after it is still a parse error.
  struct Repeat {
    std::string body;
    std::optional<std::string> refusal;  // the message (of a parse error, its start); nullopt: accepted
    ErrorKind kind = ErrorKind::InvalidRequest;
  };
  const Repeat repeats[] = {
      {R"({"jsonrpc":"2.0","id":1,"method":"ping","method":"tools/call"})", "invalid request: repeated key \"method\""},
      {R"({"id":1,"id":2})", "invalid request: repeated key \"id\""},
      {R"({"id":1,"\u0069d":2})", "invalid request: repeated key \"id\""},
      {R"({"params":{"name":"a","name":"b"}})", "invalid request: repeated key \"name\" in /params"},
      {R"({"a":[0,{"b":{"k":1,"k":1}}]})", "invalid request: repeated key \"k\" in /a/1/b"},
      {R"({"a/~b":{"k":1,"k":1}})", "invalid request: repeated key \"k\" in /a~1~0b"},
      {R"({"k":1,"k":{"k":1,"k":2}})", "invalid request: repeated key \"k\""},
      {"{\"" + std::string(300, 'x') + "\":1,\"" + std::string(300, 'x') + "\":2}",
       "invalid request: repeated key \"" + std::string(200, 'x') + "\u2026\""},
      {R"({"k":1,"k":2,})", "parse error at line 1, column 14", ErrorKind::Parse},
      {R"({"k":1,"K":2,"k ":3,"a":{"k":4},"b":[{"k":5},{"k":6}]})", std::nullopt},
  };
  for (const auto& r : repeats) {
    auto got = parse_body(r.body);
    if (!r.refusal) {
      EXPECT_TRUE(got) << r.body;
      continue;
    }
    ASSERT_FALSE(got) << r.body;
    EXPECT_EQ(got.error().kind, r.kind) << r.body;
    const std::string& message = got.error().message;
    EXPECT_TRUE(r.kind == ErrorKind::Parse ? message.starts_with(*r.refusal) : message == *r.refusal) << message;
  }
  // A message of many small values is refused before its tree is built.
  auto zeros = [](size_t n) {  // an array of n zeros: n + 1 values
    std::string out = "[0";
    for (size_t i = 1; i < n; ++i) out += ",0";
    return out + "]";
  };
  auto crowded = parse_body(zeros(kMaxElements));
  ASSERT_FALSE(crowded);
  EXPECT_EQ(crowded.error().message, "message holds more than 1048576 JSON values");
  EXPECT_TRUE(parse_body(zeros(kMaxElements - 1)));
  // The fragment the reader stopped in never appears in the description.
  auto secret = parse_body("{\"token\":\"CANARY-s3cr3t\x01\"}");
  ASSERT_FALSE(secret);
  EXPECT_EQ(secret.error().message.find("CANARY"), std::string::npos) << secret.error().message;
  auto overflow = parse_body("{\"n\":1" + std::string(5000, '0') + "e999}");
  ASSERT_FALSE(overflow);
  EXPECT_LT(overflow.error().message.size(), 200u) << overflow.error().message;
  auto literal = parse_body("{\"token\":CANARY}");
  ASSERT_FALSE(literal);
  EXPECT_EQ(literal.error().message.find("last read"), std::string::npos) << literal.error().message;
}

}  // namespace zelk::mcp
