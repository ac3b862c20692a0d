#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace zelk::desktop::git_ops {

// The git host of a project, as detected from its `origin` remote.
struct GitProvider {
  enum class Kind { GitHub, GitLab, GitLabSelfHosted, Bitbucket };
  Kind kind = Kind::GitHub;
  std::string host;  // GitLabSelfHosted only

  static GitProvider github() { return {Kind::GitHub, {}}; }
  static GitProvider gitlab() { return {Kind::GitLab, {}}; }
  static GitProvider gitlab_self_hosted(std::string host) { return {Kind::GitLabSelfHosted, std::move(host)}; }
  static GitProvider bitbucket() { return {Kind::Bitbucket, {}}; }

  bool operator==(const GitProvider&) const = default;
};

// "git_hub", "git_lab", "git_lab_self_hosted", "bitbucket".
std::string_view git_provider_kind_text(GitProvider::Kind kind);

// Stored and sent form: {"kind":"git_hub"} or {"kind":"git_lab_self_hosted","host":"..."}.
std::string git_provider_json_text(const GitProvider& p);

// Reads the stored form; members in any order, unknown ones ignored, repeated
// `kind` or `host` refused. The error is a description of the fault.
std::expected<GitProvider, std::string> git_provider_from_json_text(std::string_view text);

// "github", "gitlab", "gitlab_self_hosted", "bitbucket".
std::string_view git_provider_label(const GitProvider& p);

// Host part of a remote URL → provider. Only the public hosts (with or without
// "www.") are recognised; everything else is taken for a self-hosted GitLab.
GitProvider classify_git_host(std::string_view host);

// Which kind of host answered a branch-protection or pull-request call.
enum class ProtectionSource { GitHub, GitLabCloud, GitLabSelfHosted, Bitbucket, Unknown };

// "github", "gitlab_cloud", "gitlab_self_hosted", "bitbucket", "unknown".
std::string_view protection_source_text(ProtectionSource s);
ProtectionSource protection_source_of(const GitProvider& p);

}  // namespace zelk::desktop::git_ops
