/*
 * Checks path expansion against real environment variables, which the fixture sets before each
 * test so that the outcome does not depend on the machine. One test runs a table of inputs that
 * must succeed, the other pins the exact error texts.
 */
#include "db/expand_path.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace zelk::mcp {

class ExpandDbPath : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value is copied into a string because the pointer from getenv may not survive the setenv
    // that follows.
    saved_home_ = std::getenv("HOME") ? std::optional<std::string>(std::getenv("HOME")) : std::nullopt;
    setenv("HOME", "/home/user", 1);
    unsetenv("ZELK_T_UNSET");
    setenv("ZELK_T_EMPTY", "", 1);
    setenv("ZELK_T_TILDE", "~/x", 1);
    setenv("ZELK_T_DIR", "/data", 1);
    // The bytes 0xff and 0xfe never occur in UTF-8, so this variable exists but cannot be read as
    // text.
    setenv("ZELK_T_BAD", "\xff\xfe", 1);
  }
  void TearDown() override {
    if (saved_home_) setenv("HOME", saved_home_->c_str(), 1);
  }
  std::optional<std::string> saved_home_;
};

TEST_F(ExpandDbPath, ExpandsReferencesThenTilde) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"~/.zelk/db.sqlite", "/home/user/.zelk/db.sqlite"},
      {"~", "/home/user"},
      {"~bob/db", "~bob/db"},
      {"$ZELK_T_DIR/zelk/db.sqlite", "/data/zelk/db.sqlite"},
      {"${ZELK_T_UNSET:-/tmp}/zelk/db.sqlite", "/tmp/zelk/db.sqlite"},
      {"${ZELK_T_EMPTY:-/tmp}/zelk/db.sqlite", "/zelk/db.sqlite"},
      {"$ZELK_T_EMPTY/zelk/db.sqlite", "/zelk/db.sqlite"},
      {"$$HOME", "$HOME"},
      {"$ZELK_T_TILDE", "~/x"},
      {"~/$ZELK_T_DIR", "/home/user//data"},
      {"a${b", "a${b"},
      {"cost$", "cost$"},
      {"$-x", "$-x"},
      {"${ZELK_T_BAD:-/fallback}", "/fallback"},
  };
  // The input is added to each message, since a failing line number alone would not tell which row
  // broke.
  for (const auto& c : cases) {
    auto r = expand_db_path(c.in);
    ASSERT_TRUE(r) << c.in << ": " << r.error();
    EXPECT_EQ(*r, c.out) << c.in;
  }
}

TEST_F(ExpandDbPath, NamesTheVariableThatCannotBeRead) {
  EXPECT_EQ(expand_db_path("$ZELK_T_UNSET/zelk/db.sqlite").error(),
            "error looking key 'ZELK_T_UNSET' up: environment variable not found");
  EXPECT_EQ(expand_db_path("${ZELK_T_UNSET}/db").error(),
            "error looking key 'ZELK_T_UNSET' up: environment variable not found");
  // With no name before the separator there is no fallback either, so the error quotes the whole
  // text between the braces.
  EXPECT_EQ(expand_db_path("${:-x}").error(), "error looking key ':-x' up: environment variable not found");
  EXPECT_EQ(expand_db_path("$ZELK_T_BAD").error(),
            "error looking key 'ZELK_T_BAD' up: environment variable was not valid unicode: \"\\xff\\xfe\"");
}

}  // namespace zelk::mcp
