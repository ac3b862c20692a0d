#include "embeddings/tokenizer/pipeline.hpp"

#include <gtest/gtest.h>

namespace zelk::mcp::tok {
namespace {

using json = nlohmann::json;
using Pieces = std::vector<std::string>;

}  // namespace

// Each stage on its own, valid text beside invalid bytes: every piece is a slice of the
// input at the offsets the stage found, whatever the bytes.
TEST(PreTokenizerStages, PiecesAreSlicesOfTheInput) {
  struct Case {
    json stage;
    std::string text;
    Pieces pieces;
  };
  const json bert = {{"type", "BertPreTokenizer"}};
  const json words = {{"type", "Whitespace"}};
  const Case cases[] = {
      {bert, "Hello, world!", {"Hello", ",", "world", "!"}},
      {bert, "na\u00efve caf\u00e9\u3002x", {"na\u00efve", "caf\u00e9", "\u3002", "x"}},
      {bert, "\x2a\xff\x29", {"*", "\xff", ")"}},
      {bert, "a\xff" "b c\xfe", {"a\xff" "b", "c\xfe"}},
      {bert, "\xe2\x80 x.", {"\xe2\x80", "x", "."}},  // a cut-off sequence: two bytes, two characters
      {bert, "\xf0\x9f\x98", {"\xf0\x9f\x98"}},
      {words, "ab\xff" "cd ef!", {"ab", "\xff", "cd", "ef", "!"}},
      {words, "x\xe2\x82", {"x", "\xe2\x82"}},
      {{{"type", "WhitespaceSplit"}}, "\xff \xfe\t\u00e9", {"\xff", "\xfe", "\u00e9"}},
      {{{"type", "Digits"}, {"individual_digits", true}}, "1\xff" "23", {"1", "\xff", "2", "3"}},
      {{{"type", "Digits"}, {"individual_digits", false}}, "\xc3" "12x", {"\xc3", "12", "x"}},
      {{{"type", "Punctuation"}, {"behavior", "MergedWithPrevious"}}, "a\xff.b", {"a\xff.", "b"}},
      {{{"type", "Split"}, {"pattern", {{"String", "-"}}}, {"behavior", "Isolated"}}, "\xff-\xfe", {"\xff", "-", "\xfe"}},
      {{{"type", "Split"}, {"pattern", {{"Regex", "\\s+"}}}, {"behavior", "Removed"}}, "\xff  \xe2", {"\xff", "\xe2"}},
  };
  for (const auto& c : cases) {
    auto stage = make_pre_tokenizer(c.stage);
    ASSERT_TRUE(stage) << stage.error();
    EXPECT_EQ((*stage)->apply({c.text}), c.pieces) << c.stage.dump() << " on " << ::testing::PrintToString(c.text);
  }
}

}  // namespace zelk::mcp::tok
