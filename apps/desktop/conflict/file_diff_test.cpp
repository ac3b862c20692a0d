/*
 * Tests the diff of a worktree file against HEAD on real git repositories, and the path, language
 * and binary checks on tables of cases. The fixture commits a few files, a symbolic link and a
 * submodule entry, then adds a linked worktree. Tests change files there and inspect the outcome
 * through diff or diff_error. Each test gets its own repository, so changes do not carry over.
 */
#include "conflict/file_diff.hpp"

#include <gtest/gtest.h>

#include "conflict/test_fixture.hpp"
#include "conflict/worktree_file.hpp"

namespace zelk::desktop::conflict {
namespace {

using testing::git;
using testing::TempDir;
using testing::write_file;
using K = DiffLineKind;

std::string lines(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += "line " + std::to_string(i) + "\n";
  return s;
}

// A repository with one commit and a linked worktree on its own branch, the way
// task worktrees are laid out.
class FileDiffTest : public ::testing::Test {
 protected:
  FileDiffTest() : repo_(tmp_.path() / "repo"), wt_(tmp_.path() / "wt") {
    std::filesystem::create_directories(repo_);
    git(repo_, "init -q");
    write_file(repo_ / "src/app.ts", lines(1, 10));
    write_file(repo_ / "src/gone.ts", "a\nb\n");
    write_file(repo_ / "dir/inner.txt", "x\n");
    // The target does not exist and need not: git stores a link as its target text.
    std::filesystem::create_symlink("target/elsewhere", repo_ / "link.txt");
    git(repo_, "add -A");
    // A submodule entry: a commit id that this repository does not hold.
    git(repo_, "update-index --add --cacheinfo 160000,1111111111111111111111111111111111111111,sub");
    git(repo_, "commit -q -m base");
    git(repo_, "worktree add -q -b zelk/t '" + wt_.string() + "'");
  }

  // On failure it records the error and returns an empty FileDiff, so the calling test goes on
  // without dereferencing a missing value.
  FileDiff diff(const std::string& path) {
    auto d = diff_worktree_file(wt_.string(), path);
    EXPECT_TRUE(d.has_value()) << path << ": " << (d ? "" : d.error().display());
    return d ? *d : FileDiff{};
  }

  // An empty `worktree` stands for the fixture's own. An unexpected success fails the test and
  // yields a placeholder error, so callers can still read its fields.
  CommandError diff_error(const std::string& path, const std::string& worktree = {}) {
    auto d = diff_worktree_file(worktree.empty() ? wt_.string() : worktree, path);
    EXPECT_FALSE(d.has_value()) << path;
    return d ? CommandError::internal("no error") : d.error();
  }

  // Must stay before `repo_` and `wt_`, whose initialisers call tmp_.path().
  TempDir tmp_;
  std::filesystem::path repo_;
  std::filesystem::path wt_;
};

TEST_F(FileDiffTest, ChangedAddedDeletedAndAbsentFiles) {
  write_file(wt_ / "src/app.ts", lines(1, 4) + "changed\n" + lines(6, 10));
  auto changed = diff("src/app.ts");
  EXPECT_EQ(changed.language, "typescript");
  EXPECT_EQ(changed.byte_size, std::filesystem::file_size(wt_ / "src/app.ts"));
  ASSERT_EQ(changed.hunks.size(), 1u);
  EXPECT_EQ(changed.hunks[0].old_start, 2u);
  EXPECT_EQ(changed.hunks[0].lines[3], (DiffLine{K::Removed, "line 5"}));
  EXPECT_EQ(changed.hunks[0].lines[4], (DiffLine{K::Added, "changed"}));

  // The new file is not added to the index, yet its three lines show up: the diff uses the working
  // file itself.
  write_file(wt_ / "src/new.ts", "one\ntwo\nthree\n");
  auto added = diff("src/new.ts");
  ASSERT_EQ(added.hunks.size(), 1u);
  EXPECT_EQ(added.hunks[0].old_start, 1u);
  EXPECT_EQ(added.hunks[0].old_lines, 0u);
  EXPECT_EQ(added.hunks[0].new_lines, 3u);

  std::filesystem::remove(wt_ / "src/gone.ts");
  auto deleted = diff("src/gone.ts");
  // A deleted file reads as empty, not as an error, so its two committed lines come out as
  // removed.
  EXPECT_EQ(deleted.byte_size, 0u);
  EXPECT_FALSE(deleted.is_binary);
  ASSERT_EQ(deleted.hunks.size(), 1u);
  EXPECT_EQ(deleted.hunks[0].old_lines, 2u);
  EXPECT_EQ(deleted.hunks[0].new_lines, 0u);
  EXPECT_EQ(deleted.hunks[0].lines[0].kind, K::Removed);

  // Missing from both the worktree and HEAD: no hunks and no error, and the language still comes
  // from the path.
  auto absent = diff("nowhere/x.go");
  EXPECT_TRUE(absent.hunks.empty());
  EXPECT_EQ(absent.byte_size, 0u);
  EXPECT_EQ(absent.language, "go");

  auto dotted = diff("./src/app.ts");
  ASSERT_EQ(dotted.hunks.size(), 1u);
  EXPECT_EQ(dotted.hunks[0].old_lines, 0u);  // `.` pieces never match in HEAD
}

TEST_F(FileDiffTest, BinaryAndLargeFiles) {
  // Zero bytes count as control bytes. The size is also above the large-file limit, which shows
  // that the binary check wins.
  std::string binary(2'000'000, '\0');
  write_file(wt_ / "blob.bin", binary);
  auto b = diff("blob.bin");
  EXPECT_TRUE(b.is_binary);
  EXPECT_FALSE(b.is_large);
  EXPECT_EQ(b.byte_size, 2'000'000u);
  EXPECT_TRUE(b.hunks.empty());
  EXPECT_EQ(b.language, "text");

  // Exactly at the limit, so it is still diffed; being absent from HEAD, it gives one hunk of
  // added lines.
  std::string text(kLargeFileBytes, 'a');
  text[100] = '\n';
  write_file(wt_ / "edge.md", text);
  auto at_limit = diff("edge.md");
  EXPECT_FALSE(at_limit.is_large);
  EXPECT_EQ(at_limit.hunks.size(), 1u);
  EXPECT_EQ(at_limit.language, "markdown");

  write_file(wt_ / "big.md", text + "b");
  auto over = diff("big.md");
  EXPECT_TRUE(over.is_large);
  EXPECT_FALSE(over.is_binary);
  EXPECT_EQ(over.byte_size, kLargeFileBytes + 1);
  EXPECT_TRUE(over.hunks.empty());
}

// Without a commit there is no HEAD version, so the old side is empty and the single line counts
// as added.
TEST_F(FileDiffTest, RepositoryWithoutCommitsDiffsAgainstNothing) {
  const auto fresh = tmp_.path() / "fresh";
  std::filesystem::create_directories(fresh);
  git(fresh, "init -q");
  write_file(fresh / "a.py", "x = 1\n");
  auto d = diff_worktree_file(fresh.string(), "a.py");
  ASSERT_TRUE(d.has_value()) << d.error().display();
  ASSERT_EQ(d->hunks.size(), 1u);
  EXPECT_EQ(d->hunks[0].lines, (std::vector<DiffLine>{{K::Added, "x = 1"}}));
}

TEST_F(FileDiffTest, ErrorsInStepOrder) {
  // Anything left at `sub` would be read first, and a directory there would fail as `src` does
  // below. With it gone the working side reads as absent and the error comes from HEAD.
  std::filesystem::remove_all(wt_ / "sub");
  const auto not_blob = diff_error("sub");
  EXPECT_EQ(not_blob.kind(), CommandErrorKind::Validation);
  EXPECT_EQ(not_blob.field(), "file_path");
  EXPECT_EQ(not_blob.text(), "object at `sub` is not a blob (likely a submodule)");

  std::filesystem::remove_all(wt_ / "dir");
  // `dir` is a directory in HEAD but now a regular file, so the working read succeeds and the HEAD
  // side refuses. The message is the same as for the submodule.
  write_file(wt_ / "dir", "now a file\n");
  EXPECT_EQ(diff_error("dir").text(), "object at `dir` is not a blob (likely a submodule)");

  // `src` is a directory on both sides; the Io error shows that the working file is read before
  // HEAD.
  const auto is_dir = diff_error("src");
  EXPECT_EQ(is_dir.kind(), CommandErrorKind::Io);
  EXPECT_EQ(is_dir.display(), "io: Is a directory (os error 21)");

  // The explicit length keeps the zero byte inside the path; built from the bare literal, the
  // string would end after `a`.
  EXPECT_EQ(diff_error(std::string("a\0b", 3)).kind(), CommandErrorKind::Io);

  // The worktree is gone: the file reads as deleted, then the repository cannot be opened.
  EXPECT_EQ(diff_error("src/app.ts", (tmp_.path() / "missing-wt").string()).kind(), CommandErrorKind::Git);
}

TEST_F(FileDiffTest, SymlinksStayInsideTheWorktree) {
  const auto outside = tmp_.path() / "outside";
  write_file(outside / "secret.txt", "secret\n");
  std::filesystem::create_symlink(outside, wt_ / "out");
  std::filesystem::create_symlink("src", wt_ / "inner");
  std::filesystem::create_symlink(outside / "secret.txt", wt_ / "leaf.txt");

  // A directory link out of the worktree is refused, by both readers.
  for (auto reader : {&read_working_file, &read_working_file_by_walk}) {
    // This path has no `..` and is relative, so check_file_path would accept it; the refusal has
    // to come from the reader, which sees the link.
    auto r = reader(wt_.string(), "out/secret.txt", kLargeFileBytes, kBinarySampleBytes);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().field(), "file_path");
    EXPECT_EQ(r.error().text(), kOutsideWorktree);
  }
  // A link inside the worktree is followed.
  auto inner = diff("inner/app.ts");
  // HEAD has no `inner/app.ts`, so the ten lines reached through the link all appear as added.
  ASSERT_EQ(inner.hunks.size(), 1u);
  EXPECT_EQ(inner.hunks[0].lines.size(), 10u);

  // A link as the last component is its target text, as HEAD stores it.
  EXPECT_TRUE(diff("link.txt").hunks.empty());
  // The link points outside the worktree but is not followed: the added line is the target's path,
  // not the content of secret.txt.
  auto leaf = diff("leaf.txt");
  ASSERT_EQ(leaf.hunks.size(), 1u);
  EXPECT_EQ(leaf.hunks[0].lines, (std::vector<DiffLine>{{K::Added, (outside / "secret.txt").string()}}));
  auto walked = read_working_file_by_walk(wt_.string(), "leaf.txt", kLargeFileBytes, kBinarySampleBytes);
  ASSERT_TRUE(walked.has_value());
  EXPECT_EQ(walked->bytes, (outside / "secret.txt").string());
}

TEST(FilePathChecks, RefusalsInOrder) {
  struct Case {
    std::string_view path;
    std::string_view message;  // empty: accepted
  };
  // `src/..x` and `.../a` are accepted because a component must be exactly `..` to be refused.
  const Case cases[] = {
      {"", "file_path must not be empty"},
      {"/etc/passwd", "file_path must be relative to the worktree root"},
      {"src/../x", "file_path must not contain `..` segments"},
      {"..", "file_path must not contain `..` segments"},
      {"a//..//b", "file_path must not contain `..` segments"},
      {"src/..x", ""},
      {".../a", ""},
      {"./src/a.ts", ""},
  };
  for (const auto& c : cases) {
    auto r = check_file_path(c.path);
    // Acceptance is mapped to an empty string, so one comparison covers both outcomes.
    EXPECT_EQ(r ? std::string() : r.error().text(), c.message) << c.path;
    if (!r) {
      EXPECT_EQ(r.error().field(), "file_path");
    }
  }
}

TEST(FileLanguage, ByLastComponentExtension) {
  struct Case {
    std::string_view path;
    std::string_view language;
  };
  // `archive.tar.gz` is judged by `gz` alone, which has no entry, and `README.MD` shows that case
  // is ignored.
  const Case cases[] = {
      {"README.MD", "markdown"}, {"a/b.tsx", "typescript"}, {"x.JSX", "javascript"}, {"q.sql", "sql"},
      {"c.yml", "yaml"},         {"run.bash", "shell"},     {"p.htm", "html"},       {"dir.rs/", "rust"},
      {"archive.tar.gz", "text"}, {"Makefile", "text"},     {".env", "text"},        {"notes.", "text"},
      {".", "text"},             {"a.pyi", "text"},
  };
  for (const auto& c : cases) EXPECT_EQ(language_for_path(c.path), c.language) << c.path;
}

TEST(LooksBinary, HalfOfTheSample) {
  struct Case {
    std::string bytes;
    bool binary;
  };
  // Two control bytes of four stay text and three make it binary. In the fourth case neither the
  // five whitespace controls nor 0x7f, 0x80 and 0xff are counted.
  const Case cases[] = {
      {"", false},
      {std::string("ab\x01\x02", 4), false},
      {std::string("a\x01\x02\x03", 4), true},
      {std::string("\t\n\v\f\r\x7f\x80\xff", 8), false},
      {std::string(4096, 'a') + std::string(10000, '\0'), false},  // only the first 4,096 bytes count
  };
  for (const auto& c : cases) EXPECT_EQ(looks_binary(c.bytes), c.binary);
}

}  // namespace
}  // namespace zelk::desktop::conflict
