#include "transport/frames.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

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
      out.push_back("error: " + f.error());
      break;
    }
    if (f->eof) {
      out.push_back("eof");
      break;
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
      {"Content-Length: 2\r\nContent-Length: x\r\n\r\n{}", {"error: invalid Content-Length header ` x`: invalid digit found in string"}},
      {"Content-Length: -5\r\n\r\n", {"error: invalid Content-Length header ` -5`: invalid digit found in string"}},
      {"Content-Length: +\r\n\r\n", {"error: invalid Content-Length header ` +`: invalid digit found in string"}},
      {"Content-Length:  \r\n\r\n", {"error: invalid Content-Length header `  `: cannot parse integer from empty string"}},
      {"Content-Length: 18446744073709551616\r\n\r\n",
       {"error: invalid Content-Length header ` 18446744073709551616`: number too large to fit in target type"}},
      {"Content-Length: 18446744073709551615\r\n\r\n", {"error: Content-Length 18446744073709551615 exceeds the limit of 67108864 bytes"}},
      {"Content-Length: 99999999999999999999x\r\n\r\n",
       {"error: invalid Content-Length header ` 99999999999999999999x`: number too large to fit in target type"}},
      {"Content-Length: 5x99999999999999999999\r\n\r\n",
       {"error: invalid Content-Length header ` 5x99999999999999999999`: invalid digit found in string"}},
      {"Content-Length: 67108865\r\n\r\n", {"error: Content-Length 67108865 exceeds the limit of 67108864 bytes"}},
      {"CONTENT-LENGTH: 2\r\ncontent-Length: 2\r\nContent-Length : 2\r\n\r\n{}", {"error: missing Content-Length header"}},
      {"Content-Length: 2\r\n\r\n{}\r\nContent-Length: 2\r\n\r\n{}", {"body: {}", "error: missing Content-Length header"}},
      {"Content-Length: 2\r\n", {"eof"}},
      {"Content-Length: 10\r\n\r\n{}", {"error: early eof"}},
      {"Content-Length: 2\r\n\r\n\xc3\x28", {"error: non-UTF8 body: invalid utf-8 sequence of 1 bytes from index 0"}},
      {"Content-Length: 1\r\n\r\n\xe2", {"error: non-UTF8 body: incomplete utf-8 byte sequence from index 0"}},
      {"X-Bad: \xff\r\n", {"error: stream did not contain valid UTF-8"}},
      {"", {"eof"}},
      // Newline-delimited clients: one message per line, mixed with frames.
      {"{\"id\":1}\n{\"id\":2}\r\nContent-Length: 2\r\n\r\n{}", {"line: {\"id\":1}", "line: {\"id\":2}", "body: {}", "eof"}},
      {"[1]\n", {"eof"}},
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

TEST(Frames, BodyParsing) {
  EXPECT_TRUE(parse_body(" {\"a\":[1,2]} \n"));
  EXPECT_FALSE(parse_body("{} x"));
  EXPECT_FALSE(parse_body(""));
  std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(parse_body(ok));
  std::string deep = std::string(128, '[') + std::string(128, ']');
  auto err = parse_body(deep);
  ASSERT_FALSE(err);
  EXPECT_NE(err.error().find("line 1"), std::string::npos);
  EXPECT_TRUE(parse_body("[\"[[[[\"]"));
  auto bad = parse_body("{\"a\":}");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().rfind("parse error at line 1, column 6", 0), 0u) << bad.error();
  // Repeated keys keep the last value.
  EXPECT_EQ(parse_body(R"({"k":1,"k":2})")->at("k"), 2);
}

}  // namespace zelk::mcp
