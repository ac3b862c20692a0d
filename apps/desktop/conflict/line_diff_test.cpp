/*
 * Tests line splitting, the edit script and the hunks built from it. Random small inputs compare
 * the script with a separate table-based computation of the longest common subsequence. Fixed
 * texts then check hunk positions, line counts and contents, including empty inputs, differing
 * line endings and the distance at which two changes stop sharing a hunk.
 */
#include "conflict/line_diff.hpp"

#include <random>
#include <string>

#include <gtest/gtest.h>

namespace zelk::desktop::conflict {
namespace {

using K = DiffLineKind;

// Both bounds are inclusive, and each line ends in `\n`.
std::string numbered(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += "line " + std::to_string(i) + "\n";
  return s;
}

// Fills a full table in which t[i][j] is the answer for the first i and j lines. Its time and
// memory grow with the product of the sizes, which suits the short inputs used here.
size_t lcs_length(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
  std::vector<std::vector<size_t>> t(a.size() + 1, std::vector<size_t>(b.size() + 1, 0));
  for (size_t i = 1; i <= a.size(); ++i)
    for (size_t j = 1; j <= b.size(); ++j)
      t[i][j] = a[i - 1] == b[j - 1] ? t[i - 1][j - 1] + 1 : std::max(t[i - 1][j], t[i][j - 1]);
  return t[a.size()][b.size()];
}

TEST(SplitLines, TerminatorsStayOnTheirLine) {
  // The two carriage returns in a row end two lines, the second of them otherwise empty.
  const std::vector<std::string_view> expected{"a\n", "b\r\n", "c\r", "\r", "d"};
  EXPECT_EQ(split_lines("a\nb\r\nc\r\rd"), expected);
  EXPECT_TRUE(split_lines("").empty());
  EXPECT_EQ(split_lines("x\n"), std::vector<std::string_view>{"x\n"});
}

TEST(MyersEditScript, MinimalAndConsistentOnRandomInputs) {
  // The fixed seed makes a failing round repeatable.
  std::mt19937 rng(7);
  const std::vector<std::string_view> alphabet{"a\n", "b\n", "c\n", "d\n"};
  for (int round = 0; round < 400; ++round) {
    // Lengths run from 0 to 13, so empty sides can occur. Odd rounds draw from two letters instead
    // of four, which yields more repeated lines and more competing alignments.
    std::vector<std::string_view> a(rng() % 14), b(rng() % 14);
    for (auto& x : a) x = alphabet[rng() % (round % 2 ? 2 : 4)];
    for (auto& x : b) x = alphabet[rng() % (round % 2 ? 2 : 4)];
    const auto ops = myers_edit_script(a, b);
    // The cursors prove that the script visits each line once and in order; a skipped or repeated
    // line breaks an equality.
    size_t kept = 0, i = 0, j = 0;
    for (const auto& op : ops) {
      if (op.kind == EditOp::Keep) {
        ASSERT_EQ(a[op.a], b[op.b]);
        ASSERT_EQ(op.a, i++);
        ASSERT_EQ(op.b, j++);
        ++kept;
      } else if (op.kind == EditOp::Delete) {
        ASSERT_EQ(op.a, i++);
      } else {
        ASSERT_EQ(op.b, j++);
      }
    }
    ASSERT_EQ(i, a.size());
    ASSERT_EQ(j, b.size());
    // A script has a.size() + b.size() - 2 * kept edits, so it is minimal exactly when `kept`
    // equals the longest common subsequence.
    ASSERT_EQ(kept, lcs_length(a, b)) << "round " << round;
  }
}

TEST(BuildHunks, WholeFileAddedOrRemoved) {
  const auto added = build_hunks("", "x\ny\n");
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].old_start, 1u);
  EXPECT_EQ(added[0].old_lines, 0u);
  EXPECT_EQ(added[0].new_start, 1u);
  EXPECT_EQ(added[0].new_lines, 2u);
  EXPECT_EQ(added[0].lines, (std::vector<DiffLine>{{K::Added, "x"}, {K::Added, "y"}}));

  // The last line has no terminator and must still count as the third.
  const auto removed = build_hunks("x\ny\nz", "");
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].old_start, 1u);
  EXPECT_EQ(removed[0].old_lines, 3u);
  EXPECT_EQ(removed[0].new_start, 1u);
  EXPECT_EQ(removed[0].new_lines, 0u);
  EXPECT_EQ(removed[0].lines.back(), (DiffLine{K::Removed, "z"}));

  EXPECT_TRUE(build_hunks("", "").empty());
  EXPECT_TRUE(build_hunks("same\n", "same\n").empty());
}

TEST(BuildHunks, LineEndingsAreContent) {
  // Lines are compared with their terminators, so both change, and the surviving `\r` shows the
  // difference.
  const auto crlf = build_hunks("a\nb\n", "a\r\nb\r\n");
  ASSERT_EQ(crlf.size(), 1u);
  EXPECT_EQ(crlf[0].lines, (std::vector<DiffLine>{
                               {K::Removed, "a"}, {K::Removed, "b"}, {K::Added, "a\r"}, {K::Added, "b\r"}}));

  const auto lone_cr = build_hunks("a\rb\r", "a\rc\r");
  ASSERT_EQ(lone_cr.size(), 1u);
  EXPECT_EQ(lone_cr[0].lines,
            (std::vector<DiffLine>{{K::Context, "a\r"}, {K::Removed, "b\r"}, {K::Added, "c\r"}}));

  // The removed and added lines show the same text because the `\n` that sets them apart is
  // stripped from the content.
  const auto final_newline = build_hunks("a\nb", "a\nb\n");
  ASSERT_EQ(final_newline.size(), 1u);
  EXPECT_EQ(final_newline[0].lines,
            (std::vector<DiffLine>{{K::Context, "a"}, {K::Removed, "b"}, {K::Added, "b"}}));
}

TEST(BuildHunks, ContextMergesAtSixSplitsAtSeven) {
  struct Case {
    int gap;  // unchanged lines between the two changes
    size_t hunks;
  };
  for (const Case c : {Case{6, 1}, Case{7, 2}}) {
    // Lines 1..20, change line 5 and line 5 + gap + 1.
    const int second = 5 + c.gap + 1;
    std::string old_text = numbered(1, 20), new_text;
    for (int i = 1; i <= 20; ++i) {
      new_text += (i == 5 || i == second ? "changed " : "line ") + std::to_string(i) + "\n";
    }
    const auto h = build_hunks(old_text, new_text);
    ASSERT_EQ(h.size(), c.hunks) << c.gap;
    EXPECT_EQ(h[0].old_start, 2u);
    EXPECT_EQ(h[0].lines.front(), (DiffLine{K::Context, "line 2"}));
    if (c.hunks == 1) {
      EXPECT_EQ(h[0].old_lines, static_cast<uint32_t>(3 + 1 + c.gap + 1 + 3));
    } else {
      EXPECT_EQ(h[0].old_lines, 7u);
      EXPECT_EQ(h[1].old_start, static_cast<uint32_t>(second - 3));
      EXPECT_EQ(h[1].old_lines, 7u);
      // Each change replaces one line by one, so the numbering does not shift between the sides.
      EXPECT_EQ(h[1].new_start, h[1].old_start);
    }
  }
}

TEST(BuildHunks, ChangeBlockListsRemovalsFirstAndCountsBothSides) {
  // One line becomes two, so the new side counts one more line while both starts stay equal.
  const auto h = build_hunks(numbered(1, 10), numbered(1, 4) + "new a\nnew b\n" + numbered(6, 10));
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0].old_start, 2u);
  EXPECT_EQ(h[0].old_lines, 7u);
  EXPECT_EQ(h[0].new_start, 2u);
  EXPECT_EQ(h[0].new_lines, 8u);
  const std::vector<DiffLine> expected{{K::Context, "line 2"}, {K::Context, "line 3"},
                                       {K::Context, "line 4"}, {K::Removed, "line 5"},
                                       {K::Added, "new a"},    {K::Added, "new b"},
                                       {K::Context, "line 6"}, {K::Context, "line 7"},
                                       {K::Context, "line 8"}};
  EXPECT_EQ(h[0].lines, expected);
}

}  // namespace
}  // namespace zelk::desktop::conflict
