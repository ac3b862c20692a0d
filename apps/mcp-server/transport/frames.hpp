#pragma once
// Reading and writing JSON-RPC messages on byte streams: Content-Length frames, and
// single-line messages for clients that speak newline-delimited JSON.
#include "error.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zelk::mcp {

enum class Framing { ContentLength, Line };

// The most one message may hold, framed either way.
inline constexpr size_t kMaxBodyBytes = size_t{64} << 20;
// Limits of one parsed message: nesting levels and JSON values in all.
inline constexpr size_t kMaxDepth = 127;
inline constexpr size_t kMaxElements = size_t{1} << 20;

struct Frame {
  bool eof = false;
  Framing framing = Framing::ContentLength;
  std::string body;
  // Set when the frame's bounds were found but its content is refused (too long, not
  // UTF-8): the reader has already skipped it, and the caller answers a parse error.
  std::optional<std::string> refused;
};

class FrameReader {
 public:
  explicit FrameReader(int fd) : fd_(fd) {}
  // End of input at a header line gives eof; a failure that leaves the stream without a
  // known frame boundary is the error (kind Io).
  std::expected<Frame, Error> read_frame();
  // After an unexpected fault: drops input up to and including the next line feed.
  void resync();

 private:
  struct Line {
    std::string text;
    bool too_long = false;  // the rest was dropped, not kept
  };
  // nullopt: end of input before any byte of the line.
  std::expected<std::optional<Line>, Error> read_line();
  std::expected<size_t, Error> fill();
  std::expected<void, Error> skip_bytes(uint64_t n);

  int fd_;
  char buf_[8192];
  size_t pos_ = 0;
  size_t len_ = 0;
};

// Compact JSON with sorted keys, as every reply is written.
std::string serialize(const nlohmann::json& value);
// `text` as a JSON string literal, escaped as `serialize` escapes strings.
void append_json_string(std::string& out, std::string_view text);

// Writes one serialised reply in the given framing (a line feed after it for lines).
std::expected<void, Error> write_frame(int fd, std::string_view body, Framing framing);
std::expected<void, Error> write_frame(int fd, const nlohmann::json& value, Framing framing);

// Parses a body as one JSON value within the depth and element limits (kind Parse).
// The description never quotes the input.
std::expected<nlohmann::json, Error> parse_body(std::string_view body);

}  // namespace zelk::mcp
