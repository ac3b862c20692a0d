#include "pull_link.hpp"

#include "host_access.hpp"

namespace zelk::desktop::git_ops {

core::WebAuthority pull_request_site_of(std::string_view base_url) {
  // A base that does not read as an address gives a site no link can be on.
  return core::read_web_authority(base_url).value_or(core::WebAuthority{});
}

core::WebAuthority pull_request_site(const GitProvider& p) {
  switch (p.kind) {
    case GitProvider::Kind::GitHub: return pull_request_site_of("https://github.com");
    case GitProvider::Kind::GitLab: return pull_request_site_of("https://gitlab.com");
    case GitProvider::Kind::GitLabSelfHosted: return pull_request_site_of(host_api_base(p));
    case GitProvider::Kind::Bitbucket: return pull_request_site_of("https://bitbucket.org");
  }
  return {};
}

std::string link_on_site(std::string url, const core::WebAuthority& site) {
  constexpr std::size_t kMaxLink = 4096;
  if (site.host.empty() || url.size() > kMaxLink) return {};
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7F || c == '\\') return {};
  }
  // The scheme is written out with its slashes: "https:github.com/…" is not a link we show.
  const auto sep = url.find("://");
  if (sep == std::string::npos) return {};
  const auto read = core::read_web_authority(url);
  if (!read || read->userinfo || read->scheme != site.scheme || read->host != site.host || read->port != site.port) {
    return {};
  }
  return url;
}

}  // namespace zelk::desktop::git_ops
