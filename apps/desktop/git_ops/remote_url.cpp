#include "remote_url.hpp"

#include <array>

namespace zelk::desktop::git_ops {

namespace {

void strip_slashes(std::string_view& s) {
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
}

}  // namespace

std::optional<RemoteCoordinates> parse_remote_url(std::string_view url) {
  static constexpr std::array<std::string_view, 4> kSchemes = {"https://", "http://", "ssh://", "git://"};
  std::string_view rest = url;
  bool url_form = false;
  bool https = false;
  for (auto scheme : kSchemes) {
    if (url.starts_with(scheme)) {
      rest = url.substr(scheme.size());
      url_form = true;
      https = scheme == "https://";
      break;
    }
  }

  std::string_view host;
  std::string_view path;
  bool have = false;
  if (!url_form) {
    // scp-like: user@host:path
    auto at = rest.find('@');
    if (at != std::string_view::npos) {
      auto behind = rest.substr(at + 1);
      auto colon = behind.find(':');
      if (colon != std::string_view::npos) {
        host = behind.substr(0, colon);
        path = behind.substr(colon + 1);
        while (!path.empty() && path.front() == '/') path.remove_prefix(1);
        have = true;
      }
    }
  }
  if (!have) {
    auto at = rest.find('@');
    if (at != std::string_view::npos) rest = rest.substr(at + 1);  // user and password dropped
    auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    host = rest.substr(0, slash);
    path = rest.substr(slash + 1);
  }

  // An HTTPS port is where a self-hosted GitLab's API answers too, so it stays
  // (unless it is the default); ssh and git ports say nothing about the API.
  auto port = host.rfind(':');
  if (port != std::string_view::npos && (!https || host.substr(port + 1) == "443")) host = host.substr(0, port);

  strip_slashes(path);
  if (path.ends_with(".git")) path.remove_suffix(4);
  if (path.ends_with('/')) path.remove_suffix(1);

  auto split = path.rfind('/');
  if (split == std::string_view::npos) return std::nullopt;
  auto owner = path.substr(0, split);
  auto repo = path.substr(split + 1);
  if (owner.empty() || repo.empty()) return std::nullopt;
  return RemoteCoordinates{std::string(host), std::string(owner), std::string(repo)};
}

}  // namespace zelk::desktop::git_ops
