/*
 * Decides whether a tool is installed by finding it on PATH and then starting it. The search walks
 * the entries in order and stops at the first file that qualifies; that one candidate is run, and
 * if it fails no later entry is tried. Nothing found gives MissingBinary, while trouble with
 * running the candidate gives an I/O error.
 */
#include "agents/check_installed.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/child_process.hpp"
#include "zelk/core/utf8.hpp"

namespace zelk::desktop::agents {

namespace {

std::string os_error(int err) { return std::strerror(err); }

// An unset, empty or non-UTF-8 HOME gives nullopt, and "~" entries are then tried literally.
std::optional<std::string> usable_home() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0' || !core::utf8::is_valid(home)) return std::nullopt;
  return std::string(home);
}

std::string expand_entry(std::string_view entry, const std::optional<std::string>& home) {
  // Only "~" alone or before a slash is expanded: with HOME /h, "~/bin" becomes "/h/bin", but
  // "~user/bin" stays as written.
  if (home && (entry == "~" || entry.starts_with("~/"))) return *home + std::string(entry.substr(1));
  return std::string(entry);
}

bool qualifies(const std::string& candidate) {
  struct stat st {};
  // stat follows symlinks, so a link to a regular file passes. The type check is needed because
  // directories commonly have execute permission as well.
  if (::stat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return ::access(candidate.c_str(), X_OK) == 0;
}

std::optional<std::string> find_on_path(std::string_view program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  const auto home = usable_home();
  std::string_view rest(path);
  while (true) {
    auto colon = rest.find(':');
    std::string_view entry = rest.substr(0, colon);
    std::string dir = expand_entry(entry, home);
    // An empty entry means the working directory, so the bare name is the candidate. "/a::/b" has
    // one in the middle, and an empty PATH is a single such entry.
    std::string candidate = dir.empty() ? std::string(program) : dir + "/" + std::string(program);
    if (qualifies(candidate)) return candidate;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

core::CoreResult<void> run_version(const std::string& candidate, std::string_view program,
                                   std::chrono::milliseconds limit) {
  // The output is read to its end and thrown away; the process group is killed
  // when the limit passes first.
  const platform::ChildRun run = platform::run_child(platform::ChildSpec{.argv = {candidate, "--version"},
                                                             .search_path = false,
                                                             .timeout = limit,
                                                             .keep_bytes = 1});
  // Any end of the process, even by a signal or with a failing status, shows that it could be
  // started. The two failure cases leave the switch and report run.code as an errno text.
  switch (run.end) {
    case platform::ChildRun::End::Exited:
    case platform::ChildRun::End::Signalled:
      return {};
    case platform::ChildRun::End::TimedOut:
      return std::unexpected(core::CoreError::io(
          fmt::format("`{} --version` did not finish within {} ms", program, limit.count())));
    case platform::ChildRun::End::SpawnFailed:
    case platform::ChildRun::End::Failed:
      break;
  }
  return std::unexpected(core::CoreError::io(os_error(run.code)));
}

}  // namespace

core::CoreResult<void> check_installed_on_path(std::string_view program, std::chrono::milliseconds limit) {
  auto found = find_on_path(program);
  if (!found) return std::unexpected(core::CoreError::missing_binary(std::string(program)));
  return run_version(*found, program, limit);
}

}  // namespace zelk::desktop::agents
