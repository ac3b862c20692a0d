/*
 * Checks that ids survive the trip to text and back, that parsing ignores case but refuses wrong
 * lengths and characters, and that ids order by time first. Fixed timestamps stand in for the
 * clock, so only the random part differs between runs.
 */
#include "zelk/core/ulid.hpp"

#include <gtest/gtest.h>

#include <set>

using zelk::core::Ulid;
using zelk::core::UlidError;

// All 1000 ids share one millisecond, so the set reaches 1000 entries only if the 80 random bits
// never repeat.
TEST(Ulid, GeneratedIdsRoundTripAndCarryTheirTime) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const Ulid id = Ulid::generate_at(1'700'000'000'123);
    const std::string text = id.to_string();
    ASSERT_EQ(text.size(), 26u);
    auto back = Ulid::parse(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, id);
    EXPECT_EQ(back->timestamp_ms(), 1'700'000'000'123);
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 1000u) << "random part must differ within one millisecond";
}

TEST(Ulid, ParseAcceptsEitherCaseAndCanonicalisesToUpper) {
  const std::string upper = "01ARZ3NDEKTSV4RRFFQ69G5FAV";
  std::string lower = upper;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto a = Ulid::parse(upper);
  auto b = Ulid::parse(lower);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(b->to_string(), upper);
  // The smallest and largest values: 26 zeros give 0, and a leading 7 followed by Z's sets all 128
  // bits.
  EXPECT_EQ(Ulid::parse("00000000000000000000000000")->value(), 0u);
  EXPECT_EQ(Ulid::parse("7ZZZZZZZZZZZZZZZZZZZZZZZZZ")->value(), ~static_cast<zelk::core::u128>(0));
}

TEST(Ulid, ParseRefusals) {
  struct Case {
    const char* text;
    UlidError error;
  };
  // Length is checked before content, so a leading blank that makes 27 characters is a length
  // error, while a trailing blank within 26 is a character error. I, L, O and U are not in the
  // alphabet, in either case, and a leading 8 needs a 129th bit.
  const Case cases[] = {
      {"", UlidError::InvalidLength},
      {"01ARZ3NDEKTSV4RRFFQ69G5FA", UlidError::InvalidLength},
      {"01ARZ3NDEKTSV4RRFFQ69G5FAVX", UlidError::InvalidLength},
      {" 01ARZ3NDEKTSV4RRFFQ69G5FAV", UlidError::InvalidLength},
      {"01ARZ3NDEKTSV4RRFFQ69G5FA ", UlidError::InvalidCharacter},
      {"01ARZ3NDEKTSV4RRFFQ69G5FAI", UlidError::InvalidCharacter},
      {"01ARZ3NDEKTSV4RRFFQ69G5FAL", UlidError::InvalidCharacter},
      {"01ARZ3NDEKTSV4RRFFQ69G5FAO", UlidError::InvalidCharacter},
      {"01ARZ3NDEKTSV4RRFFQ69G5FAu", UlidError::InvalidCharacter},
      {"81ARZ3NDEKTSV4RRFFQ69G5FAV", UlidError::InvalidCharacter},
      {"01ARZ3NDEKTSV4RRFFQ69G5F-V", UlidError::InvalidCharacter},
  };
  for (const auto& c : cases) {
    auto r = Ulid::parse(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
  EXPECT_EQ(zelk::core::ulid_error_text(UlidError::InvalidLength), "invalid length");
  EXPECT_EQ(zelk::core::ulid_error_text(UlidError::InvalidCharacter), "invalid character");
}

TEST(Ulid, OrdersByValueLikeItsText) {
  auto a = *Ulid::parse("01ARZ3NDEKTSV4RRFFQ69G5FAV");
  auto b = *Ulid::parse("01ARZ3NDEKTSV4RRFFQ69G5FAW");
  EXPECT_LT(a, b);
  // The time fills the high bits, so this holds whatever the random bits are.
  EXPECT_LT(Ulid::generate_at(1000), Ulid::generate_at(2000));
}
