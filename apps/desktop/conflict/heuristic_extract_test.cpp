/*
 * Checks path extraction from prompts against a table of inputs with their exact results, then
 * against one very long prompt. The table covers repeated paths, sorting, segment limits, and
 * Unicode or invalid bytes next to a path. A separate test pins the pattern's length and its
 * extension list.
 */
#include "conflict/heuristic_extract.hpp"

#include <string>

#include <gtest/gtest.h>


namespace zelk::desktop::conflict {
namespace {

using Paths = std::vector<std::string>;

// Builds a path of `count` segments: segments(3, "f.ts") gives "d0/d1/f.ts".
std::string segments(int count, std::string_view last) {
  std::string s;
  for (int i = 0; i < count - 1; ++i) s += "d" + std::to_string(i) + "/";
  return s + std::string(last);
}

TEST(PromptPaths, PatternIsTheDocumentedOne) {
  EXPECT_EQ(PATH_REGEX.size(), 147u);
  EXPECT_NE(path_search_pattern().find(R"(){1,16}\.(?:ts|tsx|js|jsx|mjs|cjs|rs|py|pyi|go|sql|md|toml|json|yaml|yml|css|scss|html))"),
            std::string::npos);
}

TEST(PromptPaths, Table) {
  const std::string seg64(64, 'a');
  const std::string seg65(65, 'a');
  // Seventeen is the longest match: one first segment plus up to 16 more. With eighteen, the match
  // cannot start at `d0`, so the expected path begins at `d1`.
  const std::string seventeen = segments(17, "f.ts");
  const std::string eighteen = segments(18, "f.ts");
  struct Case {
    std::string prompt;
    Paths paths;
  };
  // Expected lists must be in byte order, since the whole vectors are compared.
  const Case cases[] = {
      {"", {}},
      {"refactor the parser", {}},
      {"fix src/main.rs, then src/main.rs again", {"src/main.rs"}},
      {"open ./src/a.ts", {"src/a.ts"}},
      {"src/a.ts before docs/b.md", {"docs/b.md", "src/a.ts"}},
      {"main.rs src/A.TS src/a.tsfoo", {}},
      {"edit src/a.tsx", {"src/a.tsx"}},
      {"edit src/a.ts.", {"src/a.ts"}},
      {"see (src/lib/util.py)", {"src/lib/util.py"}},
      {"src/a.ts/b.tsx", {"src/a.ts/b.tsx"}},
      {"x-y/z_1.d.ts,a/b.scss;c/d.html", {"a/b.scss", "c/d.html", "x-y/z_1.d.ts"}},
      // Segment length and count limits.
      {seg64 + "/b.ts", {seg64 + "/b.ts"}},
      {seg65 + "/b.ts", {}},
      {seventeen, {seventeen}},
      {eighteen, {eighteen.substr(eighteen.find('/') + 1)}},
      // A full-length path right before one that starts with `-`.
      {seventeen + "-x/y.md", {"-x/y.md", seventeen}},
      // Unicode neighbours: letters and marks are word characters, symbols are not.
      {"\u00e9src/a.ts", {}},
      {"\u65e5\u672csrc/a.ts", {}},
      {"src/a.ts\u00e9", {}},
      {"src/a.ts\u0301", {}},
      {"\u2192src/a.ts\u2190", {"src/a.ts"}},
      {"\u00e9.hidden/a.ts", {".hidden/a.ts"}},
      {"caf\u00e9 src/a.ts", {"src/a.ts"}},
      {"\xFFsrc/a.ts\xFE", {"src/a.ts"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(extract_prompt_paths(c.prompt), c.paths) << c.prompt;
  }
}

TEST(PromptPaths, LongPromptStaysLinear) {
  std::string prompt;
  // The trailing slash joins the next round's "word" into a candidate without an extension. Only
  // 50 distinct names occur, each repeated 400 times.
  for (int i = 0; i < 20000; ++i) prompt += "word src/m" + std::to_string(i % 50) + ".go aaaaaaaaaa/";
  const auto paths = extract_prompt_paths(prompt);
  EXPECT_EQ(paths.size(), 50u);
}

}  // namespace
}  // namespace zelk::desktop::conflict
