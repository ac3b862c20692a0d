#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zelk::desktop::git_ops {

// The last `max_scalars` Unicode scalar values of `bytes` decoded as UTF-8,
// each invalid sequence replaced by U+FFFD; nothing trimmed.
std::string lossy_utf8_tail(std::string_view bytes, std::size_t max_scalars);

// Drops the user-info part ("user:password@") of every scheme://... URL in text.
std::string strip_url_credentials(std::string_view text);

// Keeps only the last `limit` bytes appended to it.
class TailBuffer {
 public:
  explicit TailBuffer(std::size_t limit) : limit_(limit) {}
  void append(std::string_view data);
  const std::string& bytes() const { return buf_; }

 private:
  std::size_t limit_;
  std::string buf_;
};

}  // namespace zelk::desktop::git_ops
