#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "host_access.hpp"
#include "hosts.hpp"

namespace zelk::desktop::git_ops {

bool restriction_pattern_matches(std::string_view pattern, std::string_view branch) {
  if (pattern == branch) return true;
  if (pattern.empty()) return false;
  if (pattern == "*") return true;
  if (pattern.back() == '*') return branch.starts_with(pattern.substr(0, pattern.size() - 1));
  if (pattern.find('*') == std::string_view::npos) return false;

  size_t pos = 0;
  size_t start = 0;
  bool first = true;
  while (true) {
    auto star = pattern.find('*', start);
    auto piece = pattern.substr(start, star == std::string_view::npos ? std::string_view::npos : star - start);
    if (!piece.empty()) {
      auto at = branch.find(piece, pos);
      if (at == std::string_view::npos) return false;
      if (first && at != 0) return false;
      pos = at + piece.size();
    }
    first = false;
    if (star == std::string_view::npos) break;
    start = star + 1;
  }
  return pos == branch.size();
}

std::expected<BranchProtectionStatus, CommandError> bitbucket_protection_result(long status, std::string_view body,
                                                                                std::string_view branch) {
  BranchProtectionStatus s;
  s.source = ProtectionSource::Bitbucket;
  switch (status) {
    case 200: {
      // An unreadable answer counts as no restrictions at all.
      auto j = nlohmann::json::parse(body, nullptr, false);
      if (!j.is_object()) return s;
      auto values = j.find("values");
      if (values == j.end()) return s;
      if (!values->is_array()) return s;
      std::vector<std::string> patterns;
      for (const auto& r : *values) {
        if (!r.is_object()) return s;
        auto p = r.find("pattern");
        if (p == r.end() || !p->is_string()) return s;
        patterns.push_back(p->get<std::string>());
      }
      for (const auto& p : patterns) {
        if (restriction_pattern_matches(p, branch)) {
          s.enabled = true;
          break;
        }
      }
      return s;
    }
    case 401:
    case 403: s.requires_admin_scope = true; return s;
    case 404: return s;
    default: return std::unexpected(CommandError::internal(fmt::format("unexpected Bitbucket status {}", status)));
  }
}

std::expected<PullRequestLink, CommandError> bitbucket_pull_result(std::string_view body) {
  auto parsed = hosts::object_body(body);
  if (!parsed) return std::unexpected(parsed.error());
  const nlohmann::json& j = *parsed;
  auto id = hosts::required_u64(j, "id");
  if (!id) return std::unexpected(id.error());
  PullRequestLink link;
  link.source = ProtectionSource::Bitbucket;
  link.number = *id;
  auto links = j.find("links");
  if (links == j.end() || links->is_null()) return link;
  if (!links->is_object()) return std::unexpected(hosts::body_decode_error("invalid type for `links`, expected an object"));
  auto html = links->find("html");
  if (html == links->end() || html->is_null()) return link;
  if (!html->is_object()) return std::unexpected(hosts::body_decode_error("invalid type for `html`, expected an object"));
  auto href = hosts::required_string(*html, "href");
  if (!href) return std::unexpected(href.error());
  link.url = std::move(*href);
  return link;
}

std::string bitbucket_pull_body(std::string_view head, std::string_view base, std::string_view title,
                                std::string_view body) {
  nlohmann::json j;
  j["description"] = body;
  j["destination"]["branch"]["name"] = base;
  j["source"]["branch"]["name"] = head;
  j["title"] = title;
  return j.dump();
}

namespace hosts {

std::expected<byok::HttpRequest, CommandError> bitbucket_protection_request(const Target& t) {
  auto path = encoded_repo(t);
  if (!path) return std::unexpected(path.error());
  auto req = host_request("GET", fmt::format("{}/repositories/{}/{}/branch-restrictions", t.base, path->owner, path->repo));
  req.headers.push_back({"Authorization", bitbucket_authorization(t.token), true});
  return req;
}

std::expected<BranchProtectionStatus, CommandError> bitbucket_branch_protection(const Target& t,
                                                                                std::string_view branch) {
  auto req = bitbucket_protection_request(t);
  if (!req) return std::unexpected(req.error());
  auto resp = byok::http_send(*req);
  if (!resp) return std::unexpected(http_error(resp.error()));
  return bitbucket_protection_result(resp->status, resp->body, branch);
}

std::expected<byok::HttpRequest, CommandError> bitbucket_pull_request(const Target& t, std::string_view head,
                                                                     std::string_view base, std::string_view title,
                                                                     std::string_view body) {
  auto path = encoded_repo(t);
  if (!path) return std::unexpected(path.error());
  auto req = host_request("POST", fmt::format("{}/repositories/{}/{}/pullrequests", t.base, path->owner, path->repo));
  req.headers.push_back({"Content-Type", "application/json", false});
  req.headers.push_back({"Authorization", bitbucket_authorization(t.token), true});
  req.body = bitbucket_pull_body(head, base, title, body);
  return req;
}

std::expected<PullRequestLink, CommandError> bitbucket_create_pull(const Target& t, std::string_view head,
                                                                   std::string_view base, std::string_view title,
                                                                   std::string_view body) {
  return hosts::send_create_request(bitbucket_pull_request(t, head, base, title, body), "Bitbucket pullrequests",
                                    bitbucket_pull_result);
}

}  // namespace hosts
}  // namespace zelk::desktop::git_ops
