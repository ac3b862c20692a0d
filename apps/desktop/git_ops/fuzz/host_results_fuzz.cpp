// The git hosts' result bodies: a pull or merge request's answer, a branch's protection
// flag, GitHub's rulesets and protection rule, a page of Bitbucket's branch restrictions.
// The input is a reader's letter (h GitHub, g GitLab, s self-hosted GitLab, b Bitbucket,
// p protection flag, r rulesets, v review count, x restrictions), for "s" the host on the
// rest of the first line, then the body. Checked against the body read apart from them: a
// body with a NUL or a repeated key is never read; a link is kept only unchanged from the
// body and only as a plain https address on the host's site; a number is the body's own.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "git_ops/branch_protection.hpp"
#include "git_ops/pull_link.hpp"
#include "git_ops/pull_request.hpp"
#include "zelk/core/web_authority.hpp"
#include "zelk/testing/fuzz_check.hpp"
#include "zelk/testing/json_shape.hpp"

namespace {

namespace git_ops = zelk::desktop::git_ops;
using git_ops::GitProvider;
using zelk::testing::fuzz::check;

bool plain_https_on(std::string_view link, const zelk::core::WebAuthority& site) {
  for (unsigned char c : link) {
    if (c <= 0x20 || c == 0x7F || c == '\\') return false;
  }
  std::string head(link.substr(0, 8));
  for (char& c : head) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  const auto read = zelk::core::read_web_authority(link);
  return head == "https://" && read && !read->userinfo && read->host == site.host && read->port == site.port &&
         !site.host.empty();
}

// The member's text in the body as the plain reader finds it.
std::string member_text(const nlohmann::json& body, std::initializer_list<const char*> path) {
  const nlohmann::json* at = &body;
  for (const char* key : path) {
    if (!at->is_object() || !at->contains(key)) return {};
    at = &(*at)[key];
  }
  return at->is_string() ? at->get<std::string>() : std::string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.empty()) return 0;
  const char which = input.front();
  input.remove_prefix(1);
  std::string self_host;
  if (which == 's') {
    const auto nl = input.find('\n');
    self_host = std::string(input.substr(0, nl));
    input = nl == std::string_view::npos ? std::string_view() : input.substr(nl + 1);
  }
  const std::string_view body = input;
  const auto shape = zelk::testing::json_shape(body);
  const bool readable = shape.json && !shape.repeated_key;
  const nlohmann::json plain = readable ? nlohmann::json::parse(body) : nlohmann::json();

  auto check_link = [&](const auto& got, std::initializer_list<const char*> number_key,
                        std::initializer_list<const char*> url_path, const zelk::core::WebAuthority& site) {
    if (!readable) {
      check(!got);
      return;
    }
    if (!got) return;
    const nlohmann::json* n = &plain;
    for (const char* key : number_key) n = &(*n)[key];
    check(n->is_number_integer() && n->template get<uint64_t>() == got->number);
    if (!got->url.empty()) {
      check(got->url == member_text(plain, url_path));
      check(plain_https_on(got->url, site));
    }
  };

  switch (which) {
    case 'h':
      check_link(git_ops::github_pull_result(body), {"number"}, {"html_url"},
                 git_ops::pull_request_site(GitProvider::github()));
      break;
    case 'g': {
      const auto site = git_ops::pull_request_site(GitProvider::gitlab());
      check_link(git_ops::gitlab_merge_request_result(body, git_ops::ProtectionSource::GitLabCloud, site), {"iid"},
                 {"web_url"}, site);
      break;
    }
    case 's': {
      const auto site = git_ops::pull_request_site(GitProvider::gitlab_self_hosted(self_host));
      check_link(git_ops::gitlab_merge_request_result(body, git_ops::ProtectionSource::GitLabSelfHosted, site),
                 {"iid"}, {"web_url"}, site);
      break;
    }
    case 'b':
      check_link(git_ops::bitbucket_pull_result(body), {"id"}, {"links", "html", "href"},
                 git_ops::pull_request_site(GitProvider::bitbucket()));
      break;
    case 'p': {
      const auto flag = git_ops::branch_protected_flag(body);
      if (!readable) check(!flag);
      if (flag) check(plain.is_object() && plain["protected"].is_boolean() && plain["protected"].get<bool>() == *flag);
      break;
    }
    case 'r': {
      const auto rules = git_ops::github_rules(body);
      if (!readable || !plain.is_array()) check(!rules.any && rules.required_reviewers == 0);
      break;
    }
    case 'v':
      if (!readable || !plain.is_object()) check(git_ops::github_protection_reviewers(body) == 0);
      break;
    case 'x': {
      const auto page = git_ops::bitbucket_restriction_page(body);
      if (!readable || !plain.is_object()) {
        check(page.patterns.empty() && !page.next);
      } else {
        const auto values = plain.find("values");
        check(page.patterns.size() <= (values != plain.end() && values->is_array() ? values->size() : 0));
      }
      break;
    }
    default: break;
  }
  return 0;
}
