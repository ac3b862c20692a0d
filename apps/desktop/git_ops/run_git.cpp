#include "run_git.hpp"

#include <cstring>

#include <fmt/format.h>
#include <git2.h>

#include "byok/child_process.hpp"
#include "byok/redact.hpp"
#include "git_repo.hpp"
#include "text_tail.hpp"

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
  const byok::ChildRun run =
      byok::run_child(byok::ChildSpec{.argv = std::move(argv), .cwd = dir, .keep_bytes = kTailBytes});
  if (run.end == byok::ChildRun::End::SpawnFailed || run.end == byok::ChildRun::End::Failed) {
    return std::unexpected(CommandError::internal(fmt::format("git spawn: {}", std::strerror(run.code))));
  }
  if (run.succeeded()) return {};

  std::string tail = lossy_utf8_tail(run.err, kGitStderrTailChars);
  tail = byok::redact(strip_url_credentials(tail));
  return std::unexpected(CommandError::internal(fmt::format("git {} failed: {}", joined(args), tail)));
}

}  // namespace zelk::desktop::git_ops
