/*
 * Turns a git host into a provider and a provider into the texts used for storage, labels and
 * protection results. A host name is classified by comparing it with the three public hosts, and
 * the JSON writer and reader keep the outcome as an object with a kind and, for self-hosted
 * GitLab, a host. The writer and reader must agree on the kind names, or stored projects stop
 * loading.
 */
#include "git_provider.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "zelk/core/strict_json.hpp"

namespace zelk::desktop::git_ops {

namespace {

constexpr std::string_view kGitHubHost = "github.com";
constexpr std::string_view kGitLabHost = "gitlab.com";
constexpr std::string_view kBitbucketHost = "bitbucket.org";

// Changes only A to Z, whatever the locale; other bytes, including those of UTF-8 sequences, pass
// through as they are.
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

// These are the stored names and the reader compares against the same strings, so renaming one
// makes existing records unreadable. They differ from the labels: "git_hub" here, "github" there.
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
  // The other kinds imply their host, and the reader ignores a host given with them.
  if (p.kind == GitProvider::Kind::GitLabSelfHosted) j["host"] = p.host;
  return j.dump();
}

std::expected<GitProvider, std::string> git_provider_from_json_text(std::string_view text) {
  // The strict reader: a NUL byte or a repeated key is not let through silently.
  auto doc = core::parse_strict_json(text);
  if (!doc) return std::unexpected(doc.error());
  const auto& j = doc->value;
  if (!j.is_object()) return std::unexpected(fmt::format("invalid type: {}, expected an object with `kind`", j.type_name()));
  for (const char* key : {"kind", "host"}) {
    // Only the two keys that matter are checked, so a repeated unrelated key does not refuse the
    // record. Without this, it would be unclear which of two kinds or hosts was meant.
    if (doc->repeated.contains(core::json_pointer_step(key))) {
      return std::unexpected(fmt::format("duplicate field `{}`", key));
    }
  }
  auto kind_it = j.find("kind");
  if (kind_it == j.end()) return std::unexpected(std::string("missing field `kind`"));
  if (!kind_it->is_string()) return std::unexpected(fmt::format("invalid type: {} for `kind`, expected a string", kind_it->type_name()));
  // A reference into the parsed document, valid as long as doc lives; the error at the end still
  // uses it.
  const auto& kind = kind_it->get_ref<const std::string&>();
  if (kind == "git_hub") return GitProvider::github();
  if (kind == "git_lab") return GitProvider::gitlab();
  if (kind == "bitbucket") return GitProvider::bitbucket();
  if (kind == "git_lab_self_hosted") {
    auto host_it = j.find("host");
    if (host_it == j.end()) return std::unexpected(std::string("missing field `host`"));
    if (!host_it->is_string()) return std::unexpected(fmt::format("invalid type: {} for `host`, expected a string", host_it->type_name()));
    // The host is taken as stored, without the lower-casing that classify_git_host applies.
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

// There is no "unknown" result: a host that is not one of the public three, even an empty one,
// becomes self-hosted GitLab with its lower-cased name.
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

// The provider's GitLab kind maps to GitLabCloud, which is written as "gitlab_cloud" and not as
// the label "gitlab". No provider kind maps to Unknown; that is left for a project without a
// provider.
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
