#include "transport/frames.hpp"

#include "util/home.hpp"
#include "util/bounded_json.hpp"
#include "util/json_nesting.hpp"
#include "util/text_head.hpp"
#include "zelk/core/utf8.hpp"

#include <fmt/format.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>

namespace zelk::mcp {
namespace {

using json = nlohmann::json;

Error io_error(std::string message) { return Error{std::move(message), ErrorKind::Io, {}}; }
Error parse_error(std::string message) { return Error{std::move(message), ErrorKind::Parse, {}}; }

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

bool is_blank_byte(char c) { return c == ' ' || c == '\t'; }

// "Name: value": a name of token characters (as in HTTP) directly before the colon.
bool is_header_line(std::string_view line) {
  size_t i = 0;
  for (; i < line.size(); ++i) {
    const char c = line[i];
    const bool token = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    if (!token) break;
  }
  return i > 0 && i < line.size() && line[i] == ':';
}

}  // namespace

std::expected<size_t, Error> FrameReader::fill() {
  while (true) {
    ssize_t n = ::read(fd_, buf_, sizeof buf_);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_error(os_error_text(errno)));
    }
    pos_ = 0;
    len_ = static_cast<size_t>(n);
    return len_;
  }
}

std::expected<std::optional<FrameReader::Line>, Error> FrameReader::read_line() {
  Line line;
  bool any = false;
  // A message line may be as long as a body, plus its line end.
  constexpr size_t kMaxLine = kMaxBodyBytes + 2;
  while (true) {
    if (pos_ == len_) {
      auto n = fill();
      if (!n) return std::unexpected(n.error());
      if (*n == 0) break;
    }
    any = true;
    const char* start = buf_ + pos_;
    const void* nl = std::memchr(start, '\n', len_ - pos_);
    size_t take = nl ? static_cast<size_t>(static_cast<const char*>(nl) - start) + 1 : len_ - pos_;
    if (!line.too_long) {
      if (line.text.size() + take > kMaxLine) {
        line.too_long = true;
        std::string().swap(line.text);
      } else {
        line.text.append(start, take);
      }
    }
    pos_ += take;
    if (nl) break;
  }
  if (!any) return std::optional<Line>();
  return std::optional<Line>(std::move(line));
}

std::expected<void, Error> FrameReader::skip_bytes(uint64_t n) {
  while (n > 0) {
    if (pos_ == len_) {
      auto got = fill();
      if (!got) return std::unexpected(got.error());
      if (*got == 0) return std::unexpected(io_error("early eof"));
    }
    size_t take = static_cast<size_t>(std::min<uint64_t>(n, len_ - pos_));
    pos_ += take;
    n -= take;
  }
  return {};
}

void FrameReader::resync() {
  while (true) {
    if (pos_ == len_) {
      auto n = fill();
      if (!n || *n == 0) return;
    }
    const void* nl = std::memchr(buf_ + pos_, '\n', len_ - pos_);
    if (nl) {
      pos_ = static_cast<size_t>(static_cast<const char*>(nl) - buf_) + 1;
      return;
    }
    pos_ = len_;
  }
}

std::expected<void, Error> FrameReader::skip_json_value() {
  if (pos_ == len_) {
    auto n = fill();
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return {};
  }
  if (buf_[pos_] != '{' && buf_[pos_] != '[') return {};
  size_t depth = 0;
  JsonNesting nesting;
  while (true) {
    if (pos_ == len_) {
      auto n = fill();
      if (!n) return std::unexpected(n.error());
      if (*n == 0) return {};
    }
    const char c = buf_[pos_++];
    // A value left open would swallow the messages after it: it ends at its line end at the
    // latest (nothing is kept meanwhile), and the next line is read as what it is.
    if (c == '\n') return {};
    const int d = nesting.step(c);
    if (d > 0) ++depth;
    else if (d < 0 && --depth == 0) return {};
  }
}

std::expected<Frame, Error> FrameReader::read_body(uint64_t length) {
  if (length > kMaxBodyBytes) {
    // Pass over the body without keeping it; the frame after it is read as usual.
    if (auto skipped = skip_bytes(length); !skipped) return std::unexpected(skipped.error());
    return Frame{false, Framing::ContentLength, {},
                 parse_error(fmt::format("Content-Length {} exceeds the limit of {} bytes", length, kMaxBodyBytes))};
  }
  std::string body;
  size_t want = static_cast<size_t>(length);
  body.reserve(want);
  while (body.size() < want) {
    if (pos_ == len_) {
      auto n = fill();
      if (!n) return std::unexpected(n.error());
      if (*n == 0) return std::unexpected(io_error("early eof"));
    }
    size_t take = std::min(want - body.size(), len_ - pos_);
    body.append(buf_ + pos_, take);
    pos_ += take;
  }
  if (auto fault = core::utf8::validate(body))
    return Frame{false, Framing::ContentLength, {}, parse_error("non-UTF8 body: " + fault->message())};
  return Frame{false, Framing::ContentLength, std::move(body), std::nullopt};
}

std::expected<Frame, Error> FrameReader::read_header_block(std::string first) {
  std::optional<uint64_t> length;  // from the last length header, if it parsed
  std::optional<std::string> fault;  // the first one counts
  std::string text = std::move(first);
  bool dropped = false;  // the line was too long to keep: a faulty header line
  while (true) {
    if (dropped) {
      if (!fault) fault = fmt::format("header line exceeds the limit of {} bytes", kMaxBodyBytes);
    } else if (!core::utf8::is_valid(text)) {
      if (!fault) fault = "stream did not contain valid UTF-8";
    } else if (!is_header_line(text)) {
      // Not a header: the block ends without its blank line, and this line starts anew.
      if (!fault) fault = "header block ended by a line that is not a header";
      pushed_back_ = std::move(text);
      return Frame{false, Framing::ContentLength, {}, parse_error(std::move(*fault))};
    } else if (text.starts_with("Content-Length:") || text.starts_with("content-length:")) {
      std::string_view raw = std::string_view(text).substr(15);
      auto n = parse_u64(trim_white_space(raw));
      if (n) {
        length = *n;
      } else {
        // The value is shown as received, but a line of megabytes is not copied into logs.
        std::string message =
            fmt::format("invalid Content-Length header `{}`: {}", text_head(raw, 256), n.error());
        if (!fault) fault = std::move(message);
        length.reset();  // the last length header counts
      }
    }
    auto read = read_line();
    if (!read) return std::unexpected(read.error());
    if (!*read) return Frame{true, Framing::ContentLength, {}, std::nullopt};
    dropped = (*read)->too_long;
    text = std::move((*read)->text);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
    if (!dropped && text.empty()) break;
  }
  if (!fault && length) return read_body(*length);
  if (!fault) fault = "missing Content-Length header";
  // The faulty frame is answered once; its body, when it can be told apart, goes with it.
  if (length) {
    if (auto skipped = skip_bytes(*length); !skipped) return std::unexpected(skipped.error());
  } else if (auto skipped = skip_json_value(); !skipped) {
    return std::unexpected(skipped.error());
  }
  return Frame{false, Framing::ContentLength, {}, parse_error(std::move(*fault))};
}

std::expected<Frame, Error> FrameReader::read_frame() {
  while (true) {
    std::string text;
    if (pushed_back_) {
      text = std::move(*pushed_back_);
      pushed_back_.reset();
    } else {
      auto read = read_line();
      if (!read) return std::unexpected(read.error());
      if (!*read) return Frame{true, Framing::ContentLength, {}, std::nullopt};
      if ((*read)->too_long) {
        // Nothing of it was kept; what follows the line is the next message.
        return Frame{false, Framing::Line, {},
                     parse_error(fmt::format("message line exceeds the limit of {} bytes", kMaxBodyBytes))};
      }
      text = std::move((*read)->text);
      while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
    }
    std::string_view v(text);
    if (v.starts_with("\xEF\xBB\xBF")) v.remove_prefix(3);
    size_t first = 0;
    while (first < v.size() && is_blank_byte(v[first])) ++first;
    // Blank lines between messages, as pipes and some clients send them.
    if (first == v.size()) continue;
    // A message on a line of its own, as newline-delimited clients send it.
    if (v[first] == '{') {
      if (auto fault = core::utf8::validate(v))
        return Frame{false, Framing::Line, {}, parse_error("message is not valid UTF-8: " + fault->message())};
      text.erase(0, static_cast<size_t>(v.data() - text.data()) + first);  // the line itself becomes the body
      return Frame{false, Framing::Line, std::move(text), std::nullopt};
    }
    // A batch is refused whole, unread.
    if (v[first] == '[')
      return Frame{false, Framing::Line, {}, Error{"batch requests are not supported", ErrorKind::InvalidRequest, {}}};
    if (is_header_line(v)) return read_header_block(std::string(v));
    return Frame{false, Framing::Line, {}, parse_error("line is neither a JSON-RPC message nor a header")};
  }
}

namespace {

// Plain ASCII needs no UTF-8 check: eight bytes at a time without a high bit.
bool valid_text(std::string_view s) {
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    if (w & 0x8080808080808080ULL) return core::utf8::is_valid(s);
  }
  for (; i < s.size(); ++i)
    if (static_cast<unsigned char>(s[i]) >= 0x80) return core::utf8::is_valid(s);
  return true;
}

// Writes what json::dump(-1, ' ', false, replace) writes, without its per-character output
// adapter: the replies are the server's hot path. Floats, binary values and strings that are
// not valid UTF-8 (which the library repairs) are left to the library itself.
void write_json(std::string& out, const json& value) {
  switch (value.type()) {
    case json::value_t::null: out += "null"; return;
    case json::value_t::boolean: out += value.get_ref<const json::boolean_t&>() ? "true" : "false"; return;
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: {
      char digits[24];
      auto end = value.is_number_unsigned()
                     ? std::to_chars(digits, digits + sizeof digits, value.get_ref<const json::number_unsigned_t&>())
                     : std::to_chars(digits, digits + sizeof digits, value.get_ref<const json::number_integer_t&>());
      out.append(digits, end.ptr);
      return;
    }
    case json::value_t::string: {
      const auto& text = value.get_ref<const json::string_t&>();
      if (valid_text(text)) append_json_string(out, text);
      else out += value.dump(-1, ' ', false, json::error_handler_t::replace);
      return;
    }
    case json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& item : value.get_ref<const json::array_t&>()) {
        if (!first) out.push_back(',');
        first = false;
        write_json(out, item);
      }
      out.push_back(']');
      return;
    }
    case json::value_t::object: {
      out.push_back('{');
      bool first = true;
      // A std::map: keys in ascending byte order already.
      for (const auto& [key, item] : value.get_ref<const json::object_t&>()) {
        if (!first) out.push_back(',');
        first = false;
        if (valid_text(key)) append_json_string(out, key);
        else out += json(key).dump(-1, ' ', false, json::error_handler_t::replace);
        out.push_back(':');
        write_json(out, item);
      }
      out.push_back('}');
      return;
    }
    default: out += value.dump(-1, ' ', false, json::error_handler_t::replace); return;
  }
}

}  // namespace

std::string serialize(const json& value) {
  std::string out;
  out.reserve(128);
  write_json(out, value);
  return out;
}

namespace {

// The bytes a JSON string literal must escape: control characters, quote, backslash.
constexpr std::array<bool, 256> kEscaped = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[static_cast<size_t>(c)] = true;
  t['"'] = t['\\'] = true;
  return t;
}();

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Grown geometrically: an exact reserve per string would copy the whole reply each time.
  if (const size_t need = out.size() + text.size() + 2; need > out.capacity())
    out.reserve(std::max(need, 2 * out.capacity()));
  out.push_back('"');
  size_t run = 0;  // start of the bytes copied as they are
  for (size_t i = 0; i < text.size(); ++i) {
    // Eight plain bytes at a time: no control character, quote or backslash among them.
    while (i + 8 <= text.size()) {
      uint64_t w;
      std::memcpy(&w, text.data() + i, 8);
      constexpr uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
      const uint64_t quote = w ^ (kOnes * '"'), backslash = w ^ (kOnes * '\\');
      // A high bit per byte below 0x20, and per byte equal to a quote or a backslash.
      const uint64_t control = (w - kOnes * 0x20) & ~w & kHigh;
      const uint64_t equal = (((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash)) & kHigh;
      if (control | equal) break;
      i += 8;
    }
    if (i >= text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (!kEscaped[c]) continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xf]);
    }
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

std::expected<void, Error> write_frame(int fd, std::string_view body, Framing framing) {
  char head[48];
  size_t head_len = 0;
  if (framing == Framing::ContentLength) {
    auto r = fmt::format_to_n(head, sizeof head, "Content-Length: {}\r\n\r\n", body.size());
    head_len = r.size;
  }
  char nl = '\n';
  iovec parts[3] = {{head, head_len},
                    {const_cast<char*>(body.data()), body.size()},
                    {&nl, framing == Framing::Line ? size_t{1} : size_t{0}}};
  int idx = 0;
  while (idx < 3 && parts[idx].iov_len == 0) ++idx;
  while (idx < 3) {
    ssize_t n = ::writev(fd, parts + idx, 3 - idx);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_error(os_error_text(errno)));
    }
    if (n == 0) return std::unexpected(io_error("write zero"));
    size_t left = static_cast<size_t>(n);
    while (idx < 3 && left >= parts[idx].iov_len) {
      left -= parts[idx].iov_len;
      ++idx;
    }
    if (idx < 3) {
      parts[idx].iov_base = static_cast<char*>(parts[idx].iov_base) + left;
      parts[idx].iov_len -= left;
    }
  }
  return {};
}

std::expected<void, Error> write_frame(int fd, const json& value, Framing framing) {
  const std::string body = serialize(value);
  return write_frame(fd, std::string_view(body), framing);
}

std::expected<json, Error> parse_body(std::string_view body) {
  auto parsed = parse_bounded_json(body, kMaxDepth, kMaxElements);
  if (!parsed) {
    if (parsed.error().repeated_key)
      return std::unexpected(Error{"invalid request: " + parsed.error().message, ErrorKind::InvalidRequest, {}});
    return std::unexpected(parse_error(std::move(parsed.error().message)));
  }
  return std::move(*parsed);
}

}  // namespace zelk::mcp
