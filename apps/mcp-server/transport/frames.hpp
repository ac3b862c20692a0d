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
  // Set when the input was read past but is not a message to handle (too long, not UTF-8,
  // a faulty header block, a batch, a stray line): the reader has already skipped it and
  // the caller answers this error with id null.
  std::optional<Error> refused;
};

class FrameReader {
 public:
  explicit FrameReader(int fd) : fd_(fd) {}
  // End of input at a header line gives eof; only an input failure or end of input inside
  // a body is an error (kind Io). Everything else that arrives is a frame or a refusal.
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
  // Passes over one JSON object or array that starts at the next byte, if one does, up to
  // its line end at most: the body of a header block whose length is unknown.
  std::expected<void, Error> skip_json_value();
  // The rest of a header block after its first line; the block's fault, if any.
  std::expected<Frame, Error> read_header_block(std::string first);
  // A whole body of `length` bytes after its header block.
  std::expected<Frame, Error> read_body(uint64_t length);

  int fd_;
  char buf_[8192];
  size_t pos_ = 0;
  size_t len_ = 0;
  // A line read inside a header block that turned out to start something else.
  std::optional<std::string> pushed_back_;
};

// Compact JSON with sorted keys, as every reply is written.
std::string serialize(const nlohmann::json& value);
// `text` as a JSON string literal, escaped as `serialize` escapes strings.
void append_json_string(std::string& out, std::string_view text);

// Writes one serialised reply in the given framing (a line feed after it for lines).
std::expected<void, Error> write_frame(int fd, std::string_view body, Framing framing);
std::expected<void, Error> write_frame(int fd, const nlohmann::json& value, Framing framing);

// Parses a body as one JSON value within the depth and element limits (kind Parse), no key
// twice in one object (kind InvalidRequest, the key named). Otherwise the description never
// quotes the input.
std::expected<nlohmann::json, Error> parse_body(std::string_view body);

}  // namespace zelk::mcp
