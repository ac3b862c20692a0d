#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelk::desktop::git_ops {

// Host, owner (may hold "/", e.g. GitLab subgroups) and repository name of a remote.
struct RemoteCoordinates {
  std::string host;
  std::string owner;
  std::string repo;

  bool operator==(const RemoteCoordinates&) const = default;
};

// https/http/ssh/git URLs and scp-like "user@host:path" forms. Nothing when no
// owner/repo pair can be read. The host may come back empty (a local path); an
// https URL keeps a port other than 443.
std::optional<RemoteCoordinates> parse_remote_url(std::string_view url);

}  // namespace zelk::desktop::git_ops
