/*
 * Checks version parsing, printing, precedence order and the refusal of malformed text.
 */
#include "zelk/shell/semver.hpp"

#include <gtest/gtest.h>

namespace zelk::shell {
namespace {

TEST(SemVer, ParsesTheApplicationVersionWithItsPreRelease) {
  auto v = SemVer::parse("1.3.0-23");
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(v->major, 1u);
  EXPECT_EQ(v->minor, 3u);
  EXPECT_EQ(v->patch, 0u);
  ASSERT_EQ(v->pre.size(), 1u);
  EXPECT_EQ(v->pre[0], "23");
  EXPECT_EQ(v->to_string(), "1.3.0-23");
  // A pre-release sorts below the release with the same three numbers.
  EXPECT_LT(*v, *SemVer::parse("1.3.0"));
}

TEST(SemVer, OrdersByPrecedence) {
  // Each version sorts strictly below the next one.
  const char* ordered[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",  "1.0.0-beta.2",
                           "1.0.0-beta.11", "1.0.0-rc.1",  "1.0.0",            "1.0.1",       "1.2.0-9",
                           "1.2.0-10",    "1.2.0",         "2.0.0"};
  // Only neighbours are compared, 12 pairs for 13 versions; `beta.2` before `beta.11` would fail
  // if numbers were compared as text.
  for (size_t i = 0; i + 1 < std::size(ordered); ++i) {
    EXPECT_LT(*SemVer::parse(ordered[i]), *SemVer::parse(ordered[i + 1])) << ordered[i] << " < " << ordered[i + 1];
  }
  // Build metadata has no part in equality.
  EXPECT_EQ(*SemVer::parse("1.0.0+build.5"), *SemVer::parse("1.0.0"));
}

TEST(SemVer, RefusesMalformedVersions) {
  // Besides missing, extra and empty parts, the list has leading zeros, a non-ASCII identifier and
  // a major number too large for 64 bits.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.3-", "1.2.3-01", "1.2.3-a..b",
                          "1.2.3+", "a.b.c", "1.2.3-é", "99999999999999999999.0.0"}) {
    EXPECT_FALSE(SemVer::parse(bad)) << bad;
  }
}

}  // namespace
}  // namespace zelk::shell
