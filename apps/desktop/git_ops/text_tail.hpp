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

}  // namespace zelk::desktop::git_ops
