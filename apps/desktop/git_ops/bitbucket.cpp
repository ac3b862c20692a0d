/*
 * Asks Bitbucket whether a branch is restricted and opens pull requests there, keeping the
 * building of requests and the reading of answers apart from the sending. The protection check
 * walks the restriction pages, matches each pattern against the branch and stops at the first hit;
 * if it cannot follow the pages to their end, it returns an error instead of "not protected".
 * Creating a pull request builds the JSON body and request, then hands them to the shared sender
 * together with the reader that turns the answer into a link.
 */
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "host_access.hpp"
#include "host_answer.hpp"
#include "hosts.hpp"
#include "pull_link.hpp"
#include "zelk/core/strict_json.hpp"

namespace zelk::desktop::git_ops {

// For example, "*-fix" against "a-b-fix" first tries the "-" after "a", fails at "b" against "f",
// and falls back to the star. The star then takes one more character at a time until "-fix" lines
// up with the end, so the match succeeds.
bool restriction_pattern_matches(std::string_view pattern, std::string_view branch) {
  if (pattern.empty()) return branch.empty();
  // Wildcard match with one back-track point: the last '*' seen absorbs one
  // more character whenever the rest fails. Linear in practice, O(n·m) at worst.
  size_t p = 0, b = 0;
  // `star` is the position of the last '*' in the pattern, and `resume` is the branch position
  // where the text after that star is currently being tried. Only the latest star is kept, since
  // an earlier one taking more characters could not make a match possible that the latest cannot.
  size_t star = std::string_view::npos, resume = 0;
  while (b < branch.size()) {
    // The star test must come before the literal comparison; otherwise a '*' in the branch would
    // use up the pattern's star as an ordinary character and no back-track point would be set.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = b;
    } else if (p < pattern.size() && pattern[p] == branch[b]) {
      ++p;
      ++b;
    } else if (star != std::string_view::npos) {
      // `resume` only ever grows, so each retry starts one character further on and the loop must
      // end.
      p = star + 1;
      b = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The branch is used up here, so only trailing stars may be left over: "main*" matches "main",
  // while "main/x" does not.
  return p == pattern.size();
}

RestrictionPage bitbucket_restriction_page(std::string_view body) {
  RestrictionPage page;
  auto parsed = core::parse_outside_json_sorted(body);
  if (!parsed || !parsed->is_object()) return page;
  const nlohmann::json& j = *parsed;
  if (auto values = j.find("values"); values != j.end() && values->is_array()) {
    // Only `pattern` is read, so the kind of restriction plays no part in the result. An entry
    // that is not an object or has no string pattern is passed over without losing the others on
    // the page.
    for (const auto& r : *values) {
      if (!r.is_object()) continue;
      auto p = r.find("pattern");
      if (p == r.end() || !p->is_string()) continue;
      page.patterns.push_back(p->get<std::string>());
    }
  }
  if (auto next = j.find("next"); next != j.end() && next->is_string()) page.next = next->get<std::string>();
  return page;
}

// The number is mandatory, but the web address is not: when `links` or `html` is absent or null,
// the link is returned with an empty `url`. A value of the wrong type is an error instead, and so
// is an `html` object from which no `href` string can be read.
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
  // The address comes from the answer, so it is checked against Bitbucket's own site. It ends up
  // in `url` either unchanged or as an empty string, and the pull request number is returned in
  // both cases.
  link.url = link_on_site(std::move(*href), pull_request_site(GitProvider::bitbucket()));
  return link;
}

// `head` is the branch with the changes and becomes `source`; `base` is the branch to merge into
// and becomes `destination`. The texts must be valid UTF-8, because `dump()` throws on anything
// else; quotes and line breaks are escaped by it.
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

std::expected<platform::HttpRequest, CommandError> bitbucket_protection_request(const Target& t) {
  auto path = encoded_repo(t);
  if (!path) return std::unexpected(path.error());
  auto req = host_request("GET", fmt::format("{}/repositories/{}/{}/branch-restrictions", t.base, path->owner, path->repo));
  req.headers.push_back({"Authorization", bitbucket_authorization(t.token), true});
  return req;
}

// The slash added to the base is part of the check: without it, an address whose host or path
// merely continues the base's last characters would pass and receive the token. Nullopt means the
// address was refused, and the caller must not treat that as the last page.
std::optional<platform::HttpRequest> bitbucket_next_page_request(const Target& t, std::string_view next) {
  // The token goes only where the first page came from.
  if (!next.starts_with(t.base + "/")) return std::nullopt;
  auto req = host_request("GET", std::string(next));
  req.headers.push_back({"Authorization", bitbucket_authorization(t.token), true});
  return req;
}

// `enabled` becomes true at the first pattern that matches, and later pages are then not
// requested. A "not protected" reached by reading restrictions needs a page that announces no
// successor.
std::expected<BranchProtectionStatus, CommandError> bitbucket_branch_protection(const Target& t,
                                                                                std::string_view branch) {
  constexpr int kMaxPages = 10;
  BranchProtectionStatus s;
  s.source = ProtectionSource::Bitbucket;
  auto req = bitbucket_protection_request(t);
  if (!req) return std::unexpected(req.error());
  std::optional<platform::HttpRequest> next = std::move(*req);
  // `next` holds a request at the top of each round, because the round before returned if it could
  // not build one. A tenth page without a successor still gives an answer; a tenth page that
  // announces an eleventh ends the loop and gives the error below.
  for (int page = 0; page < kMaxPages; ++page) {
    auto resp = platform::http_send(*next);
    if (!resp) return std::unexpected(http_error(resp.error()));
    if (resp->status == 401) return std::unexpected(token_rejected_error("Bitbucket", t.account, *resp));
    // This test stands before the switch so that a 403 recognised as a rate limit is reported as
    // such, and not as a token that lacks admin scope.
    if (is_rate_limited(*resp)) return std::unexpected(rate_limited_error("Bitbucket", *resp));
    switch (resp->status) {
      case 200: break;
      // `enabled` stays false here although nothing is known about the rules, so callers have to
      // look at `requires_admin_scope` before they trust it.
      case 403: s.requires_admin_scope = true; return s;
      case 404: return s;
      default:
        // A server failure such as 500 ends up here, so it is not mistaken for an empty list of
        // restrictions.
        return std::unexpected(CommandError::internal(fmt::format("unexpected Bitbucket status {}", resp->status)));
    }
    auto found = bitbucket_restriction_page(resp->body);
    for (const auto& p : found.patterns) {
      if (restriction_pattern_matches(p, branch)) {
        s.enabled = true;
        return s;
      }
    }
    if (!found.next) return s;
    // `next` is replaced only after the current page's patterns have been checked, so a match on
    // this page wins even if the announced address would be refused.
    next = bitbucket_next_page_request(t, *found.next);
    if (!next) {
      return std::unexpected(CommandError::git_host(
          "branch protection could not be determined: Bitbucket's next page of branch restrictions is not under its API"));
    }
  }
  // A gate that stops reading must not answer "unprotected".
  return std::unexpected(CommandError::git_host(fmt::format(
      "branch protection could not be determined: Bitbucket lists more than {} pages of branch restrictions",
      kMaxPages)));
}

// Only builds the request, so it can be examined without a network. Owner and repository are
// encoded for the path first, and a failure there is returned before any header or body is made.
std::expected<platform::HttpRequest, CommandError> bitbucket_pull_request(const Target& t, std::string_view head,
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
  // The request is passed on still wrapped in its `expected`, so an error from building it travels
  // through the shared sender rather than being handled here. `bitbucket_pull_result` goes along
  // as the reader for the answer's body.
  return hosts::send_create_request(bitbucket_pull_request(t, head, base, title, body), t, "Bitbucket",
                                    "Bitbucket pullrequests",
                                    bitbucket_pull_result);
}

}  // namespace hosts
}  // namespace zelk::desktop::git_ops
