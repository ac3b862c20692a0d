#include "transport/frames.hpp"

#include "util/home.hpp"
#include "zelk/core/utf8.hpp"

#include <fmt/format.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>

namespace zelk::mcp {
namespace {

constexpr size_t kMaxDepth = 127;

// Unicode White_Space at either end of a header value.
size_t white_space_len(std::string_view s, size_t i, bool backwards) {
  static constexpr std::string_view kMulti[] = {"\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002",
                                                "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008",
                                                "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F",
                                                "\u3000"};
  if (!backwards) {
    char c = s[i];
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    for (auto m : kMulti)
      if (s.substr(i).starts_with(m)) return m.size();
  } else {
    char c = s[i - 1];
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    for (auto m : kMulti)
      if (s.substr(0, i).ends_with(m)) return m.size();
  }
  return 0;
}

std::string_view trim_white_space(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e) {
    size_t n = white_space_len(s, b, false);
    if (!n) break;
    b += n;
  }
  while (e > b) {
    size_t n = white_space_len(s, e, true);
    if (!n) break;
    e -= n;
  }
  return s.substr(b, e - b);
}

std::expected<uint64_t, std::string> parse_u64(std::string_view s) {
  if (s.empty()) return std::unexpected(std::string("cannot parse integer from empty string"));
  if (s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::unexpected(std::string("invalid digit found in string"));
  uint64_t v = 0;
  // Left to right: the first character that is no digit, or the first digit that overflows, decides.
  for (char c : s) {
    if (c < '0' || c > '9') return std::unexpected(std::string("invalid digit found in string"));
    uint64_t d = static_cast<uint64_t>(c - '0');
    if (v > (std::numeric_limits<uint64_t>::max() - d) / 10)
      return std::unexpected(std::string("number too large to fit in target type"));
    v = v * 10 + d;
  }
  return v;
}

// Finds the first place nesting exceeds the limit, skipping strings.
std::optional<std::pair<size_t, size_t>> too_deep(std::string_view s) {
  size_t depth = 0, line = 1, col = 0;
  bool in_string = false, escaped = false;
  for (char c : s) {
    ++col;
    if (c == '\n') {
      ++line;
      col = 0;
    }
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) return std::make_pair(line, col);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return std::nullopt;
}

}  // namespace

std::expected<size_t, std::string> FrameReader::fill() {
  while (true) {
    ssize_t n = ::read(fd_, buf_, sizeof buf_);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error_text(errno));
    }
    pos_ = 0;
    len_ = static_cast<size_t>(n);
    return len_;
  }
}

std::expected<std::optional<std::string>, std::string> FrameReader::read_line() {
  std::string line;
  bool any = false;
  while (true) {
    if (pos_ == len_) {
      auto n = fill();
      if (!n) return std::unexpected(n.error());
      if (*n == 0) break;
    }
    any = true;
    const char* start = buf_ + pos_;
    const void* nl = std::memchr(start, '\n', len_ - pos_);
    if (nl) {
      size_t take = static_cast<size_t>(static_cast<const char*>(nl) - start) + 1;
      line.append(start, take);
      pos_ += take;
      break;
    }
    line.append(start, len_ - pos_);
    pos_ = len_;
  }
  if (!any) return std::optional<std::string>();
  if (!core::utf8::is_valid(line)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return std::optional<std::string>(std::move(line));
}

std::expected<Frame, std::string> FrameReader::read_frame() {
  std::optional<uint64_t> length;
  bool first_line = true;
  while (true) {
    auto line = read_line();
    if (!line) return std::unexpected(line.error());
    if (!*line) return Frame{true, Framing::ContentLength, {}};
    std::string& text = **line;
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
    if (text.empty()) break;
    // A message on a line of its own, as newline-delimited clients send it.
    if (first_line && text.front() == '{') return Frame{false, Framing::Line, std::move(text)};
    first_line = false;
    std::string_view v(text);
    if (v.size() >= 15 && (v.starts_with("Content-Length:") || v.starts_with("content-length:"))) {
      std::string_view raw = v.substr(15);
      auto n = parse_u64(trim_white_space(raw));
      if (!n) return std::unexpected(fmt::format("invalid Content-Length header `{}`: {}", raw, n.error()));
      length = *n;
    }
  }
  if (!length) return std::unexpected(std::string("missing Content-Length header"));
  if (*length > kMaxBodyBytes)
    return std::unexpected(fmt::format("Content-Length {} exceeds the limit of {} bytes", *length, kMaxBodyBytes));
  std::string body;
  size_t want = static_cast<size_t>(*length);
  while (body.size() < want) {
    if (pos_ == len_) {
      auto n = fill();
      if (!n) return std::unexpected(n.error());
      if (*n == 0) return std::unexpected(std::string("early eof"));
    }
    size_t take = std::min(want - body.size(), len_ - pos_);
    body.append(buf_ + pos_, take);
    pos_ += take;
  }
  if (auto fault = core::utf8::validate(body)) return std::unexpected("non-UTF8 body: " + fault->message());
  return Frame{false, Framing::ContentLength, std::move(body)};
}

std::string serialize(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::expected<void, std::string> write_frame(int fd, const nlohmann::json& value, Framing framing) {
  std::string body = serialize(value);
  std::string head;
  if (framing == Framing::ContentLength) head = fmt::format("Content-Length: {}\r\n\r\n", body.size());
  else body.push_back('\n');
  iovec parts[2] = {{head.data(), head.size()}, {body.data(), body.size()}};
  int idx = head.empty() ? 1 : 0;
  while (idx < 2) {
    ssize_t n = ::writev(fd, parts + idx, 2 - idx);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error_text(errno));
    }
    if (n == 0) return std::unexpected(std::string("write zero"));
    size_t left = static_cast<size_t>(n);
    while (idx < 2 && left >= parts[idx].iov_len) {
      left -= parts[idx].iov_len;
      ++idx;
    }
    if (idx < 2) {
      parts[idx].iov_base = static_cast<char*>(parts[idx].iov_base) + left;
      parts[idx].iov_len -= left;
    }
  }
  return {};
}

std::expected<nlohmann::json, std::string> parse_body(std::string_view body) {
  if (auto at = too_deep(body))
    return std::unexpected(fmt::format("recursion limit exceeded at line {} column {}", at->first, at->second));
  try {
    return nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& e) {
    std::string what = e.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (what.starts_with("[json.exception.")) {
      size_t close = what.find("] ");
      if (close != std::string::npos) what = what.substr(close + 2);
    }
    return std::unexpected(what);
  }
}

}  // namespace zelk::mcp
