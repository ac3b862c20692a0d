/*
 * Checks contained_path against a table of accepted and refused paths, then join_path directly.
 */
#include "conflict/contained_path.hpp"

#include <gtest/gtest.h>

namespace zelk::desktop::conflict {
namespace {

TEST(ContainedPath, StaysUnderTheRoot) {
  struct Case {
    std::string_view root;
    std::string_view path;
    std::optional<std::string> expected;
  };
  // `/repository/a.ts` shares the letters of `/repo` but not the component. `/../repo/a.ts` is
  // refused although it would end under the root again, because its `..` climbs above the start.
  const Case cases[] = {
      {"/repo", "src/a.ts", "/repo/src/a.ts"},
      {"/repo/", "./src//a.ts/", "/repo/src/a.ts"},
      {"/repo", "src/../lib/b.rs", "/repo/lib/b.rs"},
      {"/repo", "/repo/src/a.ts", "/repo/src/a.ts"},
      {"/repo", "../other/a.ts", std::nullopt},
      {"/repo", "src/../../other/a.ts", std::nullopt},
      {"/repo", "/etc/passwd.ts", std::nullopt},
      {"/repo", "/repository/a.ts", std::nullopt},
      {"/repo", "/../repo/a.ts", std::nullopt},
      {"/repo", ".", "/repo"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(contained_path(c.root, c.path), c.expected) << c.root << " + " << c.path;
  }
  EXPECT_EQ(join_path("/repo", "a/b"), "/repo/a/b");
  EXPECT_EQ(join_path("/repo/", "a"), "/repo/a");
  EXPECT_EQ(join_path("/repo", "/abs"), "/abs");
}

}  // namespace
}  // namespace zelk::desktop::conflict
