#include "zelk/core/utf8.hpp"

#include "zelk/core/percent.hpp"

#include <gtest/gtest.h>

namespace zelk::core::utf8 {

TEST(Utf8, LossyReplacesMaximalInvalidSubparts) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"a\xFF" "b", "a\uFFFD" "b"},
      {"\xE2\x82", "\uFFFD"},  // truncated sequence: one replacement
      {"\xE2\x82x", "\uFFFDx"},
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // surrogate: each byte
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xC0\xAF", "\uFFFD\uFFFD"},  // overlong
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lossy(c.in), c.out);
    EXPECT_EQ(is_valid(c.in), c.in == c.out);
  }
}

TEST(Utf8, ValidateNamesTheFirstFault) {
  EXPECT_FALSE(validate("héllo").has_value());
  const auto bad = validate("ab\xC3(");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->message(), "invalid utf-8 sequence of 1 bytes from index 2");
  const auto cut = validate("ab\xE2\x82");
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->message(), "incomplete utf-8 byte sequence from index 2");
}

}  // namespace zelk::core::utf8

namespace zelk::core {

TEST(PercentDecode, DecodesEscapesAndKeepsStrayPercents) {
  EXPECT_EQ(percent_decode("a%20b%2Fc%2fd"), "a b/c/d");
  EXPECT_EQ(percent_decode("100%"), "100%");
  EXPECT_EQ(percent_decode("%4"), "%4");
  EXPECT_EQ(percent_decode("%zz%41"), "%zzA");
  EXPECT_EQ(percent_decode("%C3%A9"), "\xC3\xA9");
}

}  // namespace zelk::core
