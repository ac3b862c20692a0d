/*
 * Exercises locating and writing worktree files against real directories in a temporary folder.
 * The first test checks which paths count as inside, for both the canonical and the text
 * comparison. The other two pass the located result on to write_worktree_file, covering replaced
 * content, created directories and a link that leads out.
 */
#include "quick_mode/worktree_file.hpp"

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "zelk/testing/temp_dir.hpp"

namespace zelk::desktop::quick_mode {
namespace {

namespace fs = std::filesystem;

// Reads in binary so the bytes compare exactly; a file that cannot be opened gives an empty
// string.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The temporary stream is flushed and closed at the end of the statement, so the content is on
// disk when the next line runs.
void spit(const fs::path& p, std::string_view s) { std::ofstream(p, std::ios::binary) << s; }

TEST(WorktreeFile, InsideTestComparesComponents) {
  zelk::testing::TempDir tmp;
  const auto wt = tmp.path() / "task-1";
  fs::create_directories(wt / "src");
  // "task-1x" starts with the text "task-1", so a plain string prefix test would wrongly place its
  // files inside the worktree.
  fs::create_directories(tmp.path() / "task-1x");
  spit(wt / "src" / "a.txt", "x");
  spit(tmp.path() / "task-1x" / "b.txt", "x");

  struct Case {
    fs::path file;
    bool inside;
  };
  const Case cases[] = {
      {wt / "src" / "a.txt", true},
      {wt / "src" / ".." / "src" / "a.txt", true},       // both exist: canonical form
      {wt / "gone" / "new.txt", true},                    // text form
      {tmp.path() / "task-1x" / "b.txt", false},          // sibling with a longer name
      {tmp.path() / "task-1x" / "gone.txt", false},
      {wt / "gone" / ".." / ".." / "task-1x" / "c", false},  // ".." in the text form
      {"/etc/passwd", false},
  };
  for (const auto& c : cases) EXPECT_EQ(locate_in_worktree(c.file, wt).has_value(), c.inside) << c.file;

  auto loc = locate_in_worktree(wt / "gone" / "deep" / "new.txt", wt);
  ASSERT_TRUE(loc);
  // The worktree's own parts are stripped, and the missing directories stay in walking order.
  EXPECT_EQ(loc->components, (std::vector<std::string>{"gone", "deep", "new.txt"}));
}

TEST(WorktreeFile, WritesAndCreatesMissingDirectories) {
  zelk::testing::TempDir tmp;
  const auto wt = tmp.path() / "wt";
  fs::create_directories(wt);
  // The first content is longer than its replacement, so a write that did not truncate would leave
  // a tail after "old".
  spit(wt / "keep.txt", "new text that is longer");
  auto a = locate_in_worktree(wt / "keep.txt", wt);
  ASSERT_TRUE(a);
  ASSERT_TRUE(write_worktree_file(*a, "old"));
  EXPECT_EQ(slurp(wt / "keep.txt"), "old");

  // Neither x nor y exists, so this goes through the text comparison and then needs both
  // directories created.
  auto b = locate_in_worktree(wt / "x" / "y" / "z.txt", wt);
  ASSERT_TRUE(b);
  ASSERT_TRUE(write_worktree_file(*b, "zz"));
  EXPECT_EQ(slurp(wt / "x" / "y" / "z.txt"), "zz");
}

TEST(WorktreeFile, LinkedDirectoryToOutsideIsRefusedAndNothingWritten) {
  zelk::testing::TempDir tmp;
  const auto wt = tmp.path() / "wt";
  const auto out = tmp.path() / "outside";
  fs::create_directories(wt);
  fs::create_directories(out);
  // "link" becomes a middle component of the path below, so the refusal has to come from the
  // directory walk, before the final file is opened.
  fs::create_directory_symlink(out, wt / "link");
  // The file does not exist, so the stored texts are compared and pass; the write must still refuse.
  auto loc = locate_in_worktree(wt / "link" / "new.txt", wt);
  ASSERT_TRUE(loc);
  auto w = write_worktree_file(*loc, "evil");
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().failure, WriteFailure::Outside);
  // Looks through the real directory rather than the link, proving that no file was created before
  // the refusal.
  EXPECT_FALSE(fs::exists(out / "new.txt"));
}

}  // namespace
}  // namespace zelk::desktop::quick_mode
