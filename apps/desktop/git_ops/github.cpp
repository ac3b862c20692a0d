#include <algorithm>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "host_access.hpp"
#include "host_answer.hpp"
#include "hosts.hpp"
#include "pull_link.hpp"
#include "zelk/core/strict_json.hpp"
#include "zelk/core/try.hpp"

namespace zelk::desktop::git_ops {

namespace {

// The largest required_approving_review_count in a protection rule or a ruleset's
// pull_request parameters; 0 when there is none.
uint32_t review_count(const nlohmann::json& holder) {
  if (!holder.is_object()) return 0;
  auto count = holder.find("required_approving_review_count");
  if (count == holder.end()) return 0;
  uint64_t n = 0;
  return hosts::read_unsigned(*count, std::numeric_limits<uint32_t>::max(), n) ? static_cast<uint32_t>(n) : 0;
}

}  // namespace

GitHubRules github_rules(std::string_view body) {
  GitHubRules out;
  auto j = core::parse_outside_json_sorted(body);
  if (!j || !j->is_array()) return out;
  for (const auto& rule : *j) {
    if (!rule.is_object()) continue;
    out.any = true;
    auto type = rule.find("type");
    if (type != rule.end() && *type == "pull_request") {
      if (auto params = rule.find("parameters"); params != rule.end()) {
        out.required_reviewers = std::max(out.required_reviewers, review_count(*params));
      }
    }
  }
  return out;
}

uint32_t github_protection_reviewers(std::string_view body) {
  auto j = core::parse_outside_json_sorted(body);
  if (!j || !j->is_object()) return 0;
  auto reviews = j->find("required_pull_request_reviews");
  return reviews == j->end() ? 0 : review_count(*reviews);
}

std::expected<PullRequestLink, CommandError> github_pull_result(std::string_view body) {
  auto j = hosts::object_body(body);
  if (!j) return std::unexpected(j.error());
  auto number = hosts::required_u64(*j, "number");
  if (!number) return std::unexpected(number.error());
  auto url = hosts::required_string(*j, "html_url");
  if (!url) return std::unexpected(url.error());
  return PullRequestLink{*number, link_on_site(std::move(*url), pull_request_site(GitProvider::github())),
                         ProtectionSource::GitHub};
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

std::expected<platform::HttpRequest, CommandError> github_lookup_request(const Target& t, std::string_view branch,
                                                                    GitHubLookup what) {
  auto path = encoded_repo(t);
  if (!path) return std::unexpected(path.error());
  // One segment: a '/' in the branch name is %2F, as GitHub wants it.
  ZELK_TRY(check_path_segments(branch, "branch"));
  const auto b = percent_encode_component(branch);
  std::string url;
  switch (what) {
    case GitHubLookup::Branch: url = fmt::format("{}/repos/{}/{}/branches/{}", t.base, path->owner, path->repo, b); break;
    case GitHubLookup::Rules: url = fmt::format("{}/repos/{}/{}/rules/branches/{}", t.base, path->owner, path->repo, b); break;
    case GitHubLookup::Protection:
      url = fmt::format("{}/repos/{}/{}/branches/{}/protection", t.base, path->owner, path->repo, b);
      break;
  }
  auto req = host_request("GET", std::move(url));
  add_github_headers(req, t.token);
  return req;
}

std::expected<BranchProtectionStatus, CommandError> github_branch_protection(const Target& t, std::string_view branch) {
  BranchProtectionStatus s;
  s.source = ProtectionSource::GitHub;
  auto send = [&](GitHubLookup what) -> std::expected<platform::HttpResponse, CommandError> {
    auto req = github_lookup_request(t, branch, what);
    if (!req) return std::unexpected(req.error());
    auto resp = platform::http_send(*req);
    if (!resp) return std::unexpected(http_error(resp.error()));
    if (resp->status == 401) return std::unexpected(token_rejected_error("GitHub", t.account, *resp));
    if (is_rate_limited(*resp)) return std::unexpected(rate_limited_error("GitHub", *resp));
    return std::move(*resp);
  };

  auto br = send(GitHubLookup::Branch);
  if (!br) return std::unexpected(br.error());
  switch (br->status) {
    case 200: break;
    case 404: return s;  // no such branch (or repository) for this token
    case 403: s.requires_admin_scope = true; return s;
    default: return std::unexpected(CommandError::internal(fmt::format("unexpected GitHub status {}", br->status)));
  }
  auto classic = branch_protected_flag(br->body);
  if (!classic) return std::unexpected(classic.error());

  // Rulesets protect a branch without marking it `protected`. Where rulesets are
  // unavailable (plan, older server) the branch's own flag stands.
  auto rules = send(GitHubLookup::Rules);
  if (!rules) return std::unexpected(rules.error());
  GitHubRules found;
  if (rules->status == 200) found = github_rules(rules->body);

  s.enabled = *classic || found.any;
  s.required_reviewers = found.required_reviewers;
  if (*classic) {
    // Only for the review count; a token without admin rights gets 404 here.
    auto rule = send(GitHubLookup::Protection);
    if (!rule) return std::unexpected(rule.error());
    if (rule->status == 200) s.required_reviewers = std::max(s.required_reviewers, github_protection_reviewers(rule->body));
  }
  return s;
}

std::expected<platform::HttpRequest, CommandError> github_pull_request(const Target& t, std::string_view head,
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
  return hosts::send_create_request(github_pull_request(t, head, base, title, body), t, "GitHub", "GitHub pulls",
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
    const std::expected<platform::HttpRequest, CommandError>& request, const Target& t, std::string_view host,
    std::string_view what, const std::function<std::expected<PullRequestLink, CommandError>(std::string_view)>& read) {
  if (!request) return std::unexpected(request.error());
  auto resp = platform::http_send(*request);
  if (!resp) return std::unexpected(http_error(resp.error()));
  if (resp->status == 401) return std::unexpected(token_rejected_error(host, t.account, *resp));
  if (is_rate_limited(*resp)) return std::unexpected(rate_limited_error(host, *resp));
  if (resp->status < 200 || resp->status > 299) return std::unexpected(refused_error(what, *resp));
  return read(resp->body);
}

std::expected<nlohmann::json, CommandError> object_body(std::string_view body) {
  auto j = core::parse_outside_json_sorted(body);
  if (!j) {
    // The reader's own syntax errors quote the body; the others name only a repeated key.
    const auto& why = j.error();
    return std::unexpected(body_decode_error(why.starts_with("[json.exception") ? "not valid JSON" : why));
  }
  if (!j->is_object()) return std::unexpected(body_decode_error("expected a JSON object"));
  return std::move(*j);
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
