#include "text_tail.hpp"

namespace zelk::desktop::git_ops {

std::string strip_url_credentials(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    auto sep = text.find("://", i);
    if (sep == std::string_view::npos) break;
    size_t auth = sep + 3;
    out.append(text.substr(i, auth - i));
    size_t end = auth;
    while (end < text.size()) {
      char c = text[end];
      if (c == '/' || c == '?' || c == '#' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\'' ||
          c == '"') {
        break;
      }
      ++end;
    }
    std::string_view authority = text.substr(auth, end - auth);
    auto at = authority.rfind('@');
    out.append(at == std::string_view::npos ? authority : authority.substr(at + 1));
    i = end;
  }
  out.append(text.substr(i));
  return out;
}

}  // namespace zelk::desktop::git_ops
