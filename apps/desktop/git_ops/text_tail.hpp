#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zelk::desktop::git_ops {

// Drops the user-info part ("user:password@") of every scheme://... URL in text.
std::string strip_url_credentials(std::string_view text);

}  // namespace zelk::desktop::git_ops
