#include "run_git.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

#include <fmt/format.h>
#include <git2.h>

#include "platform/child_process.hpp"
#include "platform/redact.hpp"
#include "git_repo.hpp"
#include "text_tail.hpp"
#include "zelk/core/utf8.hpp"

namespace zelk::desktop::git_ops {

namespace {

// Enough bytes that the last 1024 characters are always whole.
constexpr std::size_t kTailBytes = 4 * kGitStderrTailChars + 16;

std::string joined(const std::vector<std::string>& args) {
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) out += ' ';
    out += args[i];
  }
  return out;
}

// Commands that talk to a remote get a shorter limit than local ones.
bool talks_to_a_remote(const std::vector<std::string>& args) {
  static constexpr std::string_view kNetwork[] = {"push", "fetch", "pull", "clone", "ls-remote"};
  for (const auto& a : args) {
    if (a.starts_with("-")) continue;  // global options such as -c come first
    return std::ranges::find(kNetwork, a) != std::end(kNetwork);
  }
  return false;
}

// A user's core.sshCommand (any scope) is kept: ssh batch mode is only added without one.
bool configures_ssh_command(const std::filesystem::path& dir) {
  ensure_libgit2();
  git_repository* raw = nullptr;
  if (git_repository_open_ext(&raw, dir.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) != 0) return false;
  RepoPtr repo(raw);
  git_config* cfg = nullptr;
  if (git_repository_config_snapshot(&cfg, repo.get()) != 0) return false;
  const char* value = nullptr;
  const bool found = git_config_get_string(&value, cfg, "core.sshCommand") == 0 && value && *value;
  git_config_free(cfg);
  return found;
}

}  // namespace

bool is_safe_branch_name(std::string_view name) {
  if (name.empty() || name.front() == '-') return false;
  if (name.find('\0') != std::string_view::npos) return false;
  ensure_libgit2();
  int valid = 0;
  const std::string text(name);
  if (git_branch_name_is_valid(&valid, text.c_str()) != 0) return false;
  return valid != 0;
}

std::expected<void, CommandError> run_git(const std::filesystem::path& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv{"git"};
  argv.insert(argv.end(), args.begin(), args.end());
  const bool remote = talks_to_a_remote(args);
  const auto limit = remote ? kGitNetworkTimeout : kGitLocalTimeout;
  const platform::ChildRun run = platform::run_child(platform::ChildSpec{.argv = std::move(argv),
                                                             .cwd = dir,
                                                             .timeout = limit,
                                                             .ssh_batch_mode = !remote || !configures_ssh_command(dir),
                                                             .keep_bytes = kTailBytes});
  if (run.end == platform::ChildRun::End::SpawnFailed || run.end == platform::ChildRun::End::Failed) {
    return std::unexpected(CommandError::internal(fmt::format("git spawn: {}", std::strerror(run.code))));
  }
  if (run.end == platform::ChildRun::End::TimedOut) {
    return std::unexpected(CommandError::internal(
        fmt::format("git {} failed: no answer within {} s", joined(args), limit.count() / 1000)));
  }
  if (run.succeeded()) return {};

  std::string tail = core::utf8::lossy_tail(run.err, kGitStderrTailChars);
  tail = platform::redact(strip_url_credentials(tail));
  return std::unexpected(CommandError::internal(fmt::format("git {} failed: {}", joined(args), tail)));
}

}  // namespace zelk::desktop::git_ops
