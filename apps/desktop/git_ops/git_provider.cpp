#include "git_provider.hpp"

#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace zelk::desktop::git_ops {

namespace {

constexpr std::string_view kGitHubHost = "github.com";
constexpr std::string_view kGitLabHost = "gitlab.com";
constexpr std::string_view kBitbucketHost = "bitbucket.org";

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool is_public(std::string_view host, std::string_view name) {
  return host == name || (host.size() == name.size() + 4 && host.starts_with("www.") && host.substr(4) == name);
}

}  // namespace

std::string_view git_provider_kind_text(GitProvider::Kind kind) {
  switch (kind) {
    case GitProvider::Kind::GitHub: return "git_hub";
    case GitProvider::Kind::GitLab: return "git_lab";
    case GitProvider::Kind::GitLabSelfHosted: return "git_lab_self_hosted";
    case GitProvider::Kind::Bitbucket: return "bitbucket";
  }
  return "git_hub";
}

std::string git_provider_json_text(const GitProvider& p) {
  nlohmann::ordered_json j;
  j["kind"] = git_provider_kind_text(p.kind);
  if (p.kind == GitProvider::Kind::GitLabSelfHosted) j["host"] = p.host;
  return j.dump();
}

std::expected<GitProvider, std::string> git_provider_from_json_text(std::string_view text) {
  // The parser keeps the last of repeated keys silently; watch the top-level keys.
  std::string repeated;
  std::set<std::string> seen;
  auto watch = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    if (depth == 1 && event == nlohmann::json::parse_event_t::key) {
      const auto& key = parsed.get_ref<const std::string&>();
      if (!seen.insert(key).second && repeated.empty()) repeated = key;
    }
    return true;
  };
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(text.begin(), text.end(), watch);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  if (!j.is_object()) return std::unexpected(fmt::format("invalid type: {}, expected an object with `kind`", j.type_name()));
  if (repeated == "kind" || repeated == "host") return std::unexpected(fmt::format("duplicate field `{}`", repeated));
  auto kind_it = j.find("kind");
  if (kind_it == j.end()) return std::unexpected(std::string("missing field `kind`"));
  if (!kind_it->is_string()) return std::unexpected(fmt::format("invalid type: {} for `kind`, expected a string", kind_it->type_name()));
  const auto& kind = kind_it->get_ref<const std::string&>();
  if (kind == "git_hub") return GitProvider::github();
  if (kind == "git_lab") return GitProvider::gitlab();
  if (kind == "bitbucket") return GitProvider::bitbucket();
  if (kind == "git_lab_self_hosted") {
    auto host_it = j.find("host");
    if (host_it == j.end()) return std::unexpected(std::string("missing field `host`"));
    if (!host_it->is_string()) return std::unexpected(fmt::format("invalid type: {} for `host`, expected a string", host_it->type_name()));
    return GitProvider::gitlab_self_hosted(host_it->get<std::string>());
  }
  return std::unexpected(fmt::format(
      "unknown variant `{}`, expected one of `git_hub`, `git_lab`, `git_lab_self_hosted`, `bitbucket`", kind));
}

std::string_view git_provider_label(const GitProvider& p) {
  switch (p.kind) {
    case GitProvider::Kind::GitHub: return "github";
    case GitProvider::Kind::GitLab: return "gitlab";
    case GitProvider::Kind::GitLabSelfHosted: return "gitlab_self_hosted";
    case GitProvider::Kind::Bitbucket: return "bitbucket";
  }
  return "github";
}

GitProvider classify_git_host(std::string_view host) {
  std::string h = ascii_lower(host);
  if (is_public(h, kGitHubHost)) return GitProvider::github();
  if (is_public(h, kGitLabHost)) return GitProvider::gitlab();
  if (is_public(h, kBitbucketHost)) return GitProvider::bitbucket();
  return GitProvider::gitlab_self_hosted(std::move(h));
}

std::string_view protection_source_text(ProtectionSource s) {
  switch (s) {
    case ProtectionSource::GitHub: return "github";
    case ProtectionSource::GitLabCloud: return "gitlab_cloud";
    case ProtectionSource::GitLabSelfHosted: return "gitlab_self_hosted";
    case ProtectionSource::Bitbucket: return "bitbucket";
    case ProtectionSource::Unknown: return "unknown";
  }
  return "unknown";
}

ProtectionSource protection_source_of(const GitProvider& p) {
  switch (p.kind) {
    case GitProvider::Kind::GitHub: return ProtectionSource::GitHub;
    case GitProvider::Kind::GitLab: return ProtectionSource::GitLabCloud;
    case GitProvider::Kind::GitLabSelfHosted: return ProtectionSource::GitLabSelfHosted;
    case GitProvider::Kind::Bitbucket: return ProtectionSource::Bitbucket;
  }
  return ProtectionSource::Unknown;
}

}  // namespace zelk::desktop::git_ops
