#include "gitignore.hpp"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "zelk/core/ulid.hpp"

namespace zelk::desktop::git_ops {
namespace {

namespace fs = std::filesystem;

TEST(Gitignore, MissingLinesAreAppendedOnce) {
  struct Case {
    std::string content, suffix;
  };
  const Case cases[] = {
      {"", ".zelk/\n.zelk/worktrees/\n"},
      {"node_modules", "\n.zelk/\n.zelk/worktrees/\n"},
      {"a\n", ".zelk/\n.zelk/worktrees/\n"},
      {"  .zelk/  \n", ".zelk/worktrees/\n"},
      {".zelk/\r\n.zelk/worktrees/\r\n", ""},
      {"\t.zelk/worktrees/\n.zelk/", ""},
      {".zelk", "\n.zelk/\n.zelk/worktrees/\n"},
      {"\xC2\xA0.zelk/\xE3\x80\x80\n.zelk/worktrees/\xE2\x80\xAF\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    EXPECT_EQ(gitignore_missing_suffix(c.content), c.suffix);
  }
}

class GitignoreFile : public ::testing::Test {
 protected:
  fs::path dir = fs::temp_directory_path() / ("zelk-gitignore-" + core::Ulid::generate().to_string());
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }
  std::string read() const {
    std::ifstream in(dir / "info" / "exclude", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(GitignoreFile, CreatedThenLeftAlone) {
  ASSERT_EQ(ensure_exclude_entries(dir).value(), true);
  EXPECT_EQ(read(), ".zelk/\n.zelk/worktrees/\n");
  ASSERT_EQ(ensure_exclude_entries(dir).value(), false);
  EXPECT_EQ(read(), ".zelk/\n.zelk/worktrees/\n");
}

TEST_F(GitignoreFile, KeepsBytesThatAreNotUtf8) {
  {
    fs::create_directories(dir / "info");
    std::ofstream out(dir / "info" / "exclude", std::ios::binary);
    out << "caf\xe9";
  }
  ASSERT_TRUE(ensure_exclude_entries(dir).value());
  EXPECT_EQ(read(), "caf\xe9\n.zelk/\n.zelk/worktrees/\n");
}

TEST_F(GitignoreFile, SymlinkOrDirectoryIsRefusedUntouched) {
  const fs::path outside = dir / "elsewhere";
  { std::ofstream(outside) << "x\n"; }
  fs::create_directories(dir / "info");
  fs::create_symlink(outside, dir / "info" / "exclude");
  auto got = ensure_exclude_entries(dir);
  ASSERT_FALSE(got);
  EXPECT_NE(got.error().message.find("exclude"), std::string::npos);
  std::ifstream in(outside);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "x");

  fs::remove(dir / "info" / "exclude");
  fs::create_directory(dir / "info" / "exclude");
  EXPECT_FALSE(ensure_exclude_entries(dir));

  // A linked info directory is not followed either.
  fs::remove_all(dir / "info");
  fs::create_directory(dir / "target");
  fs::create_directory_symlink(dir / "target", dir / "info");
  EXPECT_FALSE(ensure_exclude_entries(dir));
  EXPECT_TRUE(fs::is_empty(dir / "target"));
}

}  // namespace
}  // namespace zelk::desktop::git_ops
