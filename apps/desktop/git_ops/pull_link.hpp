#pragma once

#include <string>
#include <string_view>

#include "git_provider.hpp"
#include "zelk/core/web_authority.hpp"

namespace zelk::desktop::git_ops {

// Where a host shows its pull requests: https on github.com, gitlab.com or bitbucket.org,
// and for a self-hosted GitLab the scheme and host it is reached at.
core::WebAuthority pull_request_site(const GitProvider& p);
core::WebAuthority pull_request_site_of(std::string_view base_url);

// `url` when it is a plain address on `site` (its scheme, host and port, no credentials,
// no blanks, controls or '\', at most 4096 bytes); otherwise empty, so the request is
// reported without a link.
std::string link_on_site(std::string url, const core::WebAuthority& site);

}  // namespace zelk::desktop::git_ops
