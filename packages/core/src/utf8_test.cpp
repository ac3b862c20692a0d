/*
 * Exercises UTF-8 repair, validation, decoding and trimming, and percent-decoding, with literal
 * byte sequences. The inputs cover truncated, overlong, surrogate and out-of-range forms, and fix
 * how many replacements or which fault each one gives.
 */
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
    // Text is valid exactly when repair leaves it unchanged, so the same table serves both
    // functions.
    EXPECT_EQ(is_valid(c.in), c.in == c.out);
  }
}

TEST(Utf8, ValidateNamesTheFirstFault) {
  EXPECT_FALSE(validate("héllo").has_value());
  // C3 needs a continuation byte and '(' is not one, so the fault covers C3 alone. The later input
  // simply ends after two good bytes of three, which is reported as incomplete.
  const auto bad = validate("ab\xC3(");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->message(), "invalid utf-8 sequence of 1 bytes from index 2");
  const auto cut = validate("ab\xE2\x82");
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->message(), "incomplete utf-8 byte sequence from index 2");
}

TEST(Utf8, TailsAndCountsAreInScalars) {
  EXPECT_EQ(lossy_tail("abc\n", 1024), "abc\n");
  EXPECT_EQ(lossy_tail("abcdef", 3), "def");
  EXPECT_EQ(lossy_tail("x\xCE\xB2\xCE\xB2", 2), "\xCE\xB2\xCE\xB2");
  // The bad byte is replaced before counting, so it takes one of the two places although it grows
  // to three bytes.
  EXPECT_EQ(lossy_tail("a\xFF" "b", 2), "\xEF\xBF\xBD" "b");
  EXPECT_EQ(lossy_tail("", 3), "");
  // One scalar each of one, two, three and four bytes.
  EXPECT_EQ(count_scalars("a\xCE\xB2\xE3\x80\x80\xF0\x9F\x98\x80"), 4u);
  EXPECT_EQ(decode_at("\xE2\x80\xAF", 0)->value, U'\u202F');
  EXPECT_FALSE(decode_at("\xC0\xAF", 0)) << "overlong";
  EXPECT_FALSE(decode_at("\xED\xA0\x80", 0)) << "surrogate";
  EXPECT_FALSE(decode_at("\xE2\x80", 0)) << "cut";
}

TEST(Utf8, TrimsUnicodeWhiteSpaceOnly) {
  // A bare A0 byte is not U+00A0, which is encoded as C2 A0, so the row that starts with it keeps
  // its blank too.
  const std::pair<std::string, std::string> cases[] = {
      {"  a b\t\r\n", "a b"},
      {"\xC2\xA0.zelk/\xE3\x80\x80", ".zelk/"},
      {"\xE2\x80\xAF\xC2\x85x\xE2\x80\xA8\xE1\x9A\x80", "x"},
      {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},  // zero-width space is not white space
      {"\xFF \xFF", "\xFF \xFF"},                                        // bytes that do not decode stay
      {" \xC2", "\xC2"},
      {"\xA0 x", "\xA0 x"},
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(trim(in), want) << in;
  EXPECT_EQ(trim_start(" x "), "x ");
  EXPECT_EQ(trim_end(" x "), " x");
  EXPECT_TRUE(is_blank("\t\xE3\x80\x80 "));
  EXPECT_FALSE(is_blank("\xE2\x80\x8B"));
}

}  // namespace zelk::core::utf8

namespace zelk::core {

TEST(PercentDecode, DecodesEscapesAndKeepsStrayPercents) {
  EXPECT_EQ(percent_decode("a%20b%2Fc%2fd"), "a b/c/d");
  EXPECT_EQ(percent_decode("100%"), "100%");
  EXPECT_EQ(percent_decode("%4"), "%4");
  // A percent sign without two hex digits stays as it is, and decoding resumes after it: %zz is
  // kept while %41 becomes A.
  EXPECT_EQ(percent_decode("%zz%41"), "%zzA");
  EXPECT_EQ(percent_decode("%C3%A9"), "\xC3\xA9");
}

}  // namespace zelk::core
