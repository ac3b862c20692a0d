/*
 * Compares whole reports for errors with no cause, one cause and nested causes, including
 * multi-line ones.
 */
#include "error.hpp"

#include <gtest/gtest.h>

namespace zelk::mcp {

TEST(FailureReport, FormatsTheCauseChain) {
  struct Case {
    Error failure;
    std::string report;
  };
  // `context` puts the former message ahead of the older causes, so the last row lists "middle" as
  // 0 and "inner" as 1.
  const Case cases[] = {
      {Error::of("expand db_path: x"), "expand db_path: x"},
      {Error::of("root cause").context("open shared DB at /h/.zelk/db.sqlite"),
       "open shared DB at /h/.zelk/db.sqlite\n\nCaused by:\n    root cause"},
      {Error::of("a\nb").context("load mcp.toml"), "load mcp.toml\n\nCaused by:\n    a\n    b"},
      {Error::of("inner\nsecond").context("middle").context("outer"),
       "outer\n\nCaused by:\n    0: middle\n    1: inner\n       second"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.failure.report(), c.report);
}

}  // namespace zelk::mcp
