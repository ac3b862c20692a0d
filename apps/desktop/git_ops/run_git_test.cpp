#include "run_git.hpp"

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

namespace zelk::desktop::git_ops {
namespace {

namespace fs = std::filesystem;

TEST(RunGit, FailureCarriesArgsAndABoundedCleanStderrTail) {
  const fs::path dir = fs::temp_directory_path();
  // Not a repository, and a remote URL with credentials: git complains on stderr.
  auto bad = run_git(dir, {"ls-remote", "https://me:hunter2@127.0.0.1:1/x.git"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), CommandErrorKind::Internal);
  const std::string& msg = bad.error().text();
  EXPECT_TRUE(msg.starts_with("git ls-remote https://me:hunter2@127.0.0.1:1/x.git failed: ")) << msg;
  const std::string tail = msg.substr(msg.find("failed: ") + 8);
  EXPECT_EQ(tail.find("hunter2"), std::string::npos) << tail;

  // 3000 characters of complaint: only the last 1024 stay.
  auto long_err = run_git(dir, {"rev-parse", "--verify", std::string(3000, 'r')});
  ASSERT_FALSE(long_err);
  const std::string& m = long_err.error().text();
  const std::string prefix = "git rev-parse --verify " + std::string(3000, 'r') + " failed: ";
  ASSERT_TRUE(m.starts_with(prefix));
  EXPECT_LE(m.size() - prefix.size(), kGitStderrTailChars);
}

TEST(RunGit, SucceedsAndReportsSpawnFailure) {
  EXPECT_TRUE(run_git(fs::temp_directory_path(), {"--version"}));
  auto missing_dir = run_git("/nonexistent-zelk-dir", {"--version"});
  ASSERT_FALSE(missing_dir);
  EXPECT_TRUE(missing_dir.error().text().starts_with("git spawn: ")) << missing_dir.error().text();
}

TEST(RunGit, BranchNamesThatCouldReadAsOptionsAreRefused) {
  EXPECT_TRUE(is_safe_branch_name("main"));
  EXPECT_TRUE(is_safe_branch_name("zelk/squad-01ARZ3NDEKTSV4RRFFQ69G5FAV/task-01ARZ3NDEKTSV4RRFFQ69G5FAW"));
  for (const char* bad : {"", "-x", "--upload-pack=evil", "a..b", "a b", "a~1", "HEAD", "x.lock", "/a"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(is_safe_branch_name(bad));
  }
}

}  // namespace
}  // namespace zelk::desktop::git_ops
