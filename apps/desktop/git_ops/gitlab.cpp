/*
 * Asks GitLab whether a branch is protected and opens merge requests, turning the answers into the
 * status and link types the callers use for the other hosts too. Both requests address the project
 * through project_component, which checks the names before encoding them, and both carry the token
 * in a PRIVATE-TOKEN header. The protection look-up maps status codes itself, while creation hands
 * the request to send_create_request and supplies a reader for a successful body. Failures travel
 * up as std::unexpected values.
 */
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "host_access.hpp"
#include "host_answer.hpp"
#include "hosts.hpp"
#include "pull_link.hpp"
#include "zelk/core/try.hpp"

namespace zelk::desktop::git_ops {

// Both members are required and iid is read first, so a body lacking both is reported for iid.
// GitLab's iid numbers the request within its project; the instance-wide id is ignored, so
// {"iid":3,"id":99} gives 3.
std::expected<PullRequestLink, CommandError> gitlab_merge_request_result(std::string_view body,
                                                                         ProtectionSource source,
                                                                         const core::WebAuthority& site) {
  auto j = hosts::object_body(body);
  if (!j) return std::unexpected(j.error());
  auto iid = hosts::required_u64(*j, "iid");
  if (!iid) return std::unexpected(iid.error());
  auto url = hosts::required_string(*j, "web_url");
  if (!url) return std::unexpected(url.error());
  return PullRequestLink{*iid, link_on_site(std::move(*url), site), source};
}

std::string gitlab_merge_request_body(std::string_view head, std::string_view base, std::string_view title,
                                      std::string_view body) {
  // nlohmann::json keeps object keys sorted, so the text comes out in alphabetical order whatever
  // the order of assignment.
  nlohmann::json j;
  j["description"] = body;
  j["source_branch"] = head;
  j["target_branch"] = base;
  j["title"] = title;
  return j.dump();
}

namespace hosts {

namespace {

// The project path "owner/repo" as one encoded component ('/' → %2F).
std::expected<std::string, CommandError> project_component(const Target& t) {
  // The checks must see the raw names: once '/' has become %2F, a ".." segment no longer stands
  // apart. An owner may itself be a path: "group/sub" with "tools" gives group%2Fsub%2Ftools.
  ZELK_TRY(check_path_segments(t.owner, "git_owner"));
  ZELK_TRY(check_path_segments(t.repo, "git_repo"));
  return percent_encode_component(fmt::format("{}/{}", t.owner, t.repo));
}

}  // namespace

std::expected<platform::HttpRequest, CommandError> gitlab_protection_request(const Target& t, std::string_view branch) {
  auto project = project_component(t);
  if (!project) return std::unexpected(project.error());
  ZELK_TRY(check_path_segments(branch, "branch"));
  // The branch itself: its `protected` flag also covers wildcard and group-level rules,
  // which a look-up of the rule by the branch's exact name would miss.
  auto req = host_request("GET", fmt::format("{}/api/v4/projects/{}/repository/branches/{}", t.base, *project,
                                             percent_encode_component(branch)));
  req.headers.push_back({"PRIVATE-TOKEN", t.token, true});
  return req;
}

std::expected<BranchProtectionStatus, CommandError> gitlab_branch_protection(const Target& t, std::string_view branch,
                                                                             ProtectionSource source) {
  auto req = gitlab_protection_request(t, branch);
  if (!req) return std::unexpected(req.error());
  auto resp = platform::http_send(*req);
  if (!resp) return std::unexpected(http_error(resp.error()));
  BranchProtectionStatus s;
  s.source = source;
  // The rate-limit test has to come before the switch, because a limit can also arrive as 403 and
  // would then be reported as a missing admin scope.
  if (resp->status == 401) return std::unexpected(token_rejected_error("GitLab", t.account, *resp));
  if (is_rate_limited(*resp)) return std::unexpected(rate_limited_error("GitLab", *resp));
  switch (resp->status) {
    case 200: {
      auto flag = branch_protected_flag(resp->body);
      if (!flag) return std::unexpected(flag.error());
      s.enabled = *flag;
      return s;
    }
    case 403: s.requires_admin_scope = true; return s;
    // A branch GitLab does not find is reported as unprotected, with the source set, and not as an
    // error.
    case 404: return s;
    default: return std::unexpected(CommandError::internal(fmt::format("unexpected GitLab status {}", resp->status)));
  }
}

std::expected<platform::HttpRequest, CommandError> gitlab_merge_request_request(const Target& t, std::string_view head,
                                                                           std::string_view base,
                                                                           std::string_view title,
                                                                           std::string_view body) {
  auto project = project_component(t);
  if (!project) return std::unexpected(project.error());
  auto req = host_request("POST", fmt::format("{}/api/v4/projects/{}/merge_requests", t.base, *project));
  req.headers.push_back({"PRIVATE-TOKEN", t.token, true});
  req.headers.push_back({"Content-Type", "application/json", false});
  req.body = gitlab_merge_request_body(head, base, title, body);
  return req;
}

std::expected<PullRequestLink, CommandError> gitlab_create_merge_request(const Target& t, std::string_view head,
                                                                         std::string_view base,
                                                                         std::string_view title,
                                                                         std::string_view body,
                                                                         ProtectionSource source) {
  // The reader captures source and site by value. For the cloud the site comes from the provider
  // and not from t.base, so a gitlab.com link is still accepted when the API base points at
  // loopback; a self-hosted site has to be derived from its own base.
  return hosts::send_create_request(
      gitlab_merge_request_request(t, head, base, title, body), t, "GitLab", "GitLab merge_requests",
      [source, site = source == ProtectionSource::GitLabSelfHosted ? pull_request_site_of(t.base)
                                                                   : pull_request_site(GitProvider::gitlab())](
          std::string_view b) { return gitlab_merge_request_result(b, source, site); });
}

}  // namespace hosts
}  // namespace zelk::desktop::git_ops
