/*
 * Tests glob compilation and matching with tables of patterns. Valid patterns are compiled and
 * matched against a path, while invalid ones must fail with a given byte position and reason. A
 * last case runs a pattern with many stars over a long text to exercise the matcher's cost.
 */
#include "zelk/core/glob.hpp"

#include <gtest/gtest.h>

using zelk::core::GlobPattern;

TEST(Glob, MatchTable) {
  struct Case {
    const char* pattern;
    const char* path;
    bool match;
  };
  const Case cases[] = {
      {"src/*.ts", "src/a.ts", true},
      {"src/*.ts", "src/deep/a.ts", true},  // `*` crosses separators
      {"src/*.ts", "src/a.tsx", false},
      {"*", "a/b/c", true},
      {"a?c", "a/c", true},
      {"a?c", "ac", false},
      {"**", "anything/at/all", true},
      {"**", "", true},
      {"**/*.rs", "main.rs", true},
      {"**/*.rs", "src/bin/main.rs", true},
      {"src/**/mod.rs", "src/mod.rs", true},
      {"src/**/mod.rs", "src/a/b/mod.rs", true},
      {"src/**/mod.rs", "src/amod.rs", false},
      {"src/**", "src/x/y", true},
      {"src/**", "src", false},
      {"src/**/**/x", "src/x", true},
      {"[abc].txt", "b.txt", true},
      {"[abc].txt", "d.txt", false},
      {"[!abc].txt", "d.txt", true},
      {"[!abc].txt", "a.txt", false},
      {"[a-c]x", "bx", true},
      {"[a-c]x", "Bx", false},  // case-sensitive
      {"[]]", "]", true},
      {"[!]]", "a", true},
      {"src/é?.ts", "src/éa.ts", true},
      {"?", "é", true},  // one character, not one byte
      {"Src/*.ts", "src/a.ts", false},
      {"exact/path.go", "exact/path.go", true},
      {"exact/path.go", "exact/path.goo", false},
      // Bytes that are not UTF-8 match themselves, decoded the same way in pattern and path.
      {"\xc3\xc3\xbf", "\xc3\xc3\xbf", true},
      {"\xc3\xc3\xbf", "\xc3\xc3", false},
      {"\xff?", "\xff\xc3\xa9", true},
      {"[\xc3\xff]x", "\xffx", true},
      {"\x80", "\xed\xb2\x80", false},  // a lone byte is not the surrogate that stands for it
      {"**/b", "a\xc0\xaf" "b", false},      // an overlong '/' is no separator
  };
  for (const auto& c : cases) {
    auto p = GlobPattern::compile(c.pattern);
    // Stops the test at the first pattern that does not compile, since p has no value to match
    // with. The text after << is evaluated only on failure, when p.error() is valid.
    ASSERT_TRUE(p.has_value()) << c.pattern << ": " << p.error().message();
    EXPECT_EQ(p->matches(c.path), c.match) << c.pattern << " vs " << c.path;
  }
}

TEST(Glob, InvalidPatterns) {
  struct Case {
    const char* pattern;
    size_t pos;
    const char* reason;
  };
  const Case cases[] = {
      {"***", 2, "wildcards are either regular `*` or recursive `**`"},
      {"src/***/x", 6, "wildcards are either regular `*` or recursive `**`"},
      {"a**", 1, "recursive wildcards must form a single path component"},
      {"**b", 0, "recursive wildcards must form a single path component"},
      {"src/**x/y", 4, "recursive wildcards must form a single path component"},
      {"[abc", 0, "invalid range pattern"},
      {"src/[", 4, "invalid range pattern"},
      {"[]", 0, "invalid range pattern"},
      {"[z-a]", 0, "invalid range pattern"},
  };
  for (const auto& c : cases) {
    auto p = GlobPattern::compile(c.pattern);
    ASSERT_FALSE(p.has_value()) << c.pattern;
    EXPECT_EQ(p.error().pos, c.pos) << c.pattern;
    EXPECT_EQ(p.error().reason, c.reason) << c.pattern;
  }
  // Positions are byte offsets, also after multi-byte characters.
  EXPECT_EQ(GlobPattern::compile("\xc3\xa9/***").error().pos, 5u);
  // The é takes two bytes, so the bracket is character 1 but byte 2.
  EXPECT_EQ(GlobPattern::compile("\xc3\xa9[z-a]").error().pos, 2u);
  EXPECT_EQ(GlobPattern::compile("a**").error().message(),
            "pattern syntax error near position 1: recursive wildcards must form a single path component");
}

// The matcher makes one pass over the text per token, here 16 tokens over 20000 characters, where
// backtracking would try a huge number of ways to split the text among the stars. No time limit is
// asserted, so a regression shows as a very slow test.
TEST(Glob, LongInputStaysLinear) {
  auto p = GlobPattern::compile("*a*a*a*a*a*a*a*b");
  ASSERT_TRUE(p);
  // The text has no 'b', so every way of placing the stars has to be ruled out.
  EXPECT_FALSE(p->matches(std::string(20000, 'a')));
}
