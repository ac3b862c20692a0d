#include "zelk/shell/origin.hpp"

#include <algorithm>
#include <cctype>

#include "zelk/core/web_authority.hpp"

namespace zelk::shell {
namespace {

// The authority up to the first '/', '?' or '#', after the last '@': how an address of a
// scheme without special rules is read.
std::string plain_origin(std::string_view uri) {
  auto sep = uri.find("://");
  if (sep == std::string_view::npos || sep == 0) return {};
  auto rest = uri.substr(sep + 3);
  auto authority = rest.substr(0, rest.find_first_of("/?#"));
  // Credentials never belong to an origin.
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  std::string out(uri.substr(0, sep + 3));
  out += authority;
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// The scheme as a browser finds it: after outer blanks, without tabs and newlines.
std::string scheme_of(std::string_view uri) {
  while (!uri.empty() && static_cast<unsigned char>(uri.front()) <= 0x20) uri.remove_prefix(1);
  std::string out;
  for (char c : uri.substr(0, std::min(uri.find(':'), uri.size()))) {
    if (c != '\t' && c != '\n' && c != '\r') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

}  // namespace

std::string origin_of(std::string_view uri) {
  // Outer blanks, tabs and newlines would change how a browser reads the scheme too.
  const auto read = core::read_web_authority(uri);
  const std::string scheme = read ? read->scheme : scheme_of(uri);
  if (scheme == "http" || scheme == "https") return read ? read->origin() : std::string();
  if (scheme == kAppScheme) {
    // The web view reads its own scheme without the http rules ('\' is not an end there,
    // the host is not decoded), so an address both readings do not agree on has no origin.
    // Our pages never put '\' or '%' there, so neither may be anywhere in it.
    if (!read) return {};
    const auto sep = uri.find("://");
    if (sep == std::string_view::npos) return {};
    const auto authority = uri.substr(sep + 3, uri.substr(sep + 3).find_first_of("/?#"));
    if (authority.find_first_of("\\%") != std::string_view::npos) return {};
    const std::string origin = read->origin();
    return origin == plain_origin(uri) ? origin : std::string();
  }
  return plain_origin(uri);
}

}  // namespace zelk::shell
