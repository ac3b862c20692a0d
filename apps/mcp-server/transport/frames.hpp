#pragma once
// Reading and writing JSON-RPC messages on byte streams: Content-Length frames, and
// single-line messages for clients that speak newline-delimited JSON.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace zelk::mcp {

enum class Framing { ContentLength, Line };

inline constexpr size_t kMaxBodyBytes = size_t{64} << 20;

struct Frame {
  bool eof = false;
  Framing framing = Framing::ContentLength;
  std::string body;
};

class FrameReader {
 public:
  explicit FrameReader(int fd) : fd_(fd) {}
  // End of input at a header line gives eof; any other failure is the error text.
  std::expected<Frame, std::string> read_frame();

 private:
  // nullopt: end of input before any byte of the line.
  std::expected<std::optional<std::string>, std::string> read_line();
  std::expected<size_t, std::string> fill();

  int fd_;
  char buf_[8192];
  size_t pos_ = 0;
  size_t len_ = 0;
};

// Compact JSON with sorted keys, as every reply is written.
std::string serialize(const nlohmann::json& value);

// One reply in the framing its request came in; then flushed.
std::expected<void, std::string> write_frame(int fd, const nlohmann::json& value, Framing framing);

// Parses a body as one JSON value (at most 127 levels deep). Errors are the reader's description.
std::expected<nlohmann::json, std::string> parse_body(std::string_view body);

}  // namespace zelk::mcp
