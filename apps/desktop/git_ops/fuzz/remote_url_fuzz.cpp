// Remote URLs from a repository's configuration: any text gives nothing or a host, owner
// and repo with both names non-empty, and coordinates written back as an https URL or in
// the short ssh form read as the same coordinates.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "git_ops/remote_url.hpp"
#include "zelk/testing/fuzz_check.hpp"

namespace {

using zelk::desktop::git_ops::parse_remote_url;
using zelk::desktop::git_ops::RemoteCoordinates;

using zelk::testing::fuzz::check;

bool has_any(std::string_view s, std::string_view chars) { return s.find_first_of(chars) != std::string_view::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view url(reinterpret_cast<const char*>(data), size);
  const auto got = parse_remote_url(url);
  if (!got) return 0;
  check(!got->owner.empty() && !got->repo.empty());
  check(!got->owner.starts_with('/') && !has_any(got->repo, "/"));

  // A user part ends at the first '@', and a short form's host (which may hold '/') at
  // the first ':': only coordinates without those survive the trip.
  if (has_any(got->host, "@/") || has_any(got->owner, "@") || has_any(got->repo, "@")) return 0;
  // https drops a default port that other schemes' hosts may keep.
  if (!got->host.ends_with(":443")) {
    const auto https = parse_remote_url("https://" + got->host + "/" + got->owner + "/" + got->repo + ".git");
    check(https && *https == *got);
  }
  if (!has_any(got->host, ":")) {
    const auto ssh = parse_remote_url("git@" + got->host + ":" + got->owner + "/" + got->repo + ".git");
    check(ssh && *ssh == *got);
  }
  return 0;
}
