#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "host_access.hpp"
#include "hosts.hpp"

namespace zelk::desktop::git_ops {

std::expected<BranchProtectionStatus, CommandError> github_protection_result(long status, std::string_view body) {
  BranchProtectionStatus s;
  s.source = ProtectionSource::GitHub;
  switch (status) {
    case 200: {
      s.enabled = true;
      // A body of another shape still means protected, with no reviewer count.
      auto j = nlohmann::json::parse(body, nullptr, false);
      if (!j.is_object()) return s;
      auto reviews = j.find("required_pull_request_reviews");
      if (reviews == j.end() || reviews->is_null()) return s;
      if (!reviews->is_object()) return s;
      auto count = reviews->find("required_approving_review_count");
      if (count == reviews->end() || count->is_null()) return s;
      uint64_t n = 0;
      if (hosts::read_unsigned(*count, std::numeric_limits<uint32_t>::max(), n)) {
        s.required_reviewers = static_cast<uint32_t>(n);
      }
      return s;
    }
    case 404: return s;
    case 403:
      s.requires_admin_scope = true;
      return s;
    default: return std::unexpected(CommandError::internal(fmt::format("unexpected GitHub status {}", status)));
  }
}

std::expected<PullRequestLink, CommandError> github_pull_result(std::string_view body) {
  auto j = hosts::object_body(body);
  if (!j) return std::unexpected(j.error());
  auto number = hosts::required_u64(*j, "number");
  if (!number) return std::unexpected(number.error());
  auto url = hosts::required_string(*j, "html_url");
  if (!url) return std::unexpected(url.error());
  return PullRequestLink{*number, std::move(*url), ProtectionSource::GitHub};
}

std::string github_pull_body(std::string_view head, std::string_view base, std::string_view title,
                             std::string_view body) {
  nlohmann::json j;  // keys sorted
  j["base"] = base;
  j["body"] = body;
  j["head"] = head;
  j["title"] = title;
  return j.dump();
}

namespace hosts {

std::expected<byok::HttpRequest, CommandError> github_protection_request(const Target& t, std::string_view branch) {
  auto path = encoded_repo(t);
  if (!path) return std::unexpected(path.error());
  auto br = encode_path_segments(branch, "branch");
  if (!br) return std::unexpected(br.error());
  auto req = host_request("GET", fmt::format("{}/repos/{}/{}/branches/{}/protection", t.base, path->owner, path->repo, *br));
  add_github_headers(req, t.token);
  return req;
}

std::expected<BranchProtectionStatus, CommandError> github_branch_protection(const Target& t, std::string_view branch) {
  auto req = github_protection_request(t, branch);
  if (!req) return std::unexpected(req.error());
  auto resp = byok::http_send(*req);
  if (!resp) return std::unexpected(http_error(resp.error()));
  return github_protection_result(resp->status, resp->body);
}

std::expected<byok::HttpRequest, CommandError> github_pull_request(const Target& t, std::string_view head,
                                                                  std::string_view base, std::string_view title,
                                                                  std::string_view body) {
  auto path = encoded_repo(t);
  if (!path) return std::unexpected(path.error());
  auto req = host_request("POST", fmt::format("{}/repos/{}/{}/pulls", t.base, path->owner, path->repo));
  add_github_headers(req, t.token);
  req.headers.push_back({"Content-Type", "application/json", false});
  req.body = github_pull_body(head, base, title, body);
  return req;
}

std::expected<PullRequestLink, CommandError> github_create_pull(const Target& t, std::string_view head,
                                                                std::string_view base, std::string_view title,
                                                                std::string_view body) {
  return hosts::send_create_request(github_pull_request(t, head, base, title, body), "GitHub pulls",
                                    github_pull_result);
}

CommandError body_decode_error(std::string_view why) {
  return CommandError::http(fmt::format("error decoding response body: {}", why));
}

std::expected<EncodedRepo, CommandError> encoded_repo(const Target& t) {
  auto owner = encode_path_segments(t.owner, "git_owner");
  if (!owner) return std::unexpected(owner.error());
  auto repo = encode_path_segments(t.repo, "git_repo");
  if (!repo) return std::unexpected(repo.error());
  return EncodedRepo{std::move(*owner), std::move(*repo)};
}

std::expected<PullRequestLink, CommandError> send_create_request(
    const std::expected<byok::HttpRequest, CommandError>& request, std::string_view what,
    const std::function<std::expected<PullRequestLink, CommandError>(std::string_view)>& read) {
  if (!request) return std::unexpected(request.error());
  auto resp = byok::http_send(*request);
  if (!resp) return std::unexpected(http_error(resp.error()));
  if (resp->status < 200 || resp->status > 299) {
    return std::unexpected(CommandError::internal(
        fmt::format("{} returned {} {}", what, resp->status, http_reason_phrase(resp->status))));
  }
  return read(resp->body);
}

std::expected<nlohmann::json, CommandError> object_body(std::string_view body) {
  auto j = nlohmann::json::parse(body, nullptr, false);
  if (j.is_discarded()) return std::unexpected(body_decode_error("not valid JSON"));
  if (!j.is_object()) return std::unexpected(body_decode_error("expected a JSON object"));
  return j;
}

std::expected<uint64_t, CommandError> required_u64(const nlohmann::json& obj, const char* key) {
  auto v = obj.find(key);
  if (v == obj.end()) return std::unexpected(body_decode_error(fmt::format("missing field `{}`", key)));
  uint64_t out = 0;
  if (!read_unsigned(*v, std::numeric_limits<uint64_t>::max(), out)) {
    return std::unexpected(body_decode_error(fmt::format("invalid value for `{}`, expected u64", key)));
  }
  return out;
}

std::expected<std::string, CommandError> required_string(const nlohmann::json& obj, const char* key) {
  auto v = obj.find(key);
  if (v == obj.end()) return std::unexpected(body_decode_error(fmt::format("missing field `{}`", key)));
  if (!v->is_string()) {
    return std::unexpected(body_decode_error(fmt::format("invalid type for `{}`, expected a string", key)));
  }
  return v->get<std::string>();
}

bool read_unsigned(const nlohmann::json& v, uint64_t max, uint64_t& out) {
  if (v.is_number_unsigned()) {
    out = v.get<uint64_t>();
  } else if (v.is_number_integer()) {
    auto n = v.get<int64_t>();
    if (n < 0) return false;
    out = static_cast<uint64_t>(n);
  } else {
    return false;
  }
  return out <= max;
}

}  // namespace hosts
}  // namespace zelk::desktop::git_ops
