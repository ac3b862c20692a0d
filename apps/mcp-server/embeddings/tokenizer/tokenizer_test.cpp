/*
 * Checks the tokenizer from JSON text through to token ids. The tests parse one shared fixture
 * file, edit the copy in memory where a setting is under test, dump it back to text and pass it to
 * from_json, so an edit goes through the real loader. Expected ids are literal numbers tied to the
 * fixture's vocabulary: 2 and 3 are the opening and closing special tokens, 1 is the unknown word.
 * Changing that vocabulary means changing these numbers.
 */
#include "embeddings/tokenizer/tokenizer.hpp"

#include "fixtures.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace zelk::mcp::tok {
namespace {

using json = nlohmann::json;
using Ids = std::vector<uint32_t>;

// Reads the fixture anew on each call, so a test may edit its copy without affecting another test.
json base_json() {
  std::ifstream in(testing::tokenizer_json_path());
  std::stringstream ss;
  ss << in.rdbuf();
  return json::parse(ss.str());
}

// Uses EXPECT because ASSERT needs a function returning void; the error text is read only when the
// check fails. The tokenizer is moved out, as its unique_ptr member rules out copying.
Tokenizer load(const json& j) {
  auto t = Tokenizer::from_json(j.dump());
  EXPECT_TRUE(t) << t.error();
  return std::move(*t);
}

}  // namespace

// Expected ids agree with the reference tokenizers library on the same files.
TEST(Tokenizer, BertPipelineIds) {
  Tokenizer t = load(base_json());
  struct Case {
    const char* text;
    Ids ids;
  };
  // Ids recur across rows: `CACHES` is 6 (cache) plus 7 (##s), and the same 7 ends `embeddings`.
  const Case cases[] = {
      {"Hello, World!", {2, 48, 16, 49, 18, 3}},
      {"Café CACHES", {2, 15, 6, 7, 3}},                       // accents stripped, lower-cased, ##s
      {"naïve résumé", {2, 47, 46, 3}},
      {"中文sqlite", {2, 22, 23, 9, 3}},                        // CJK characters split out
      {"unbelievable embeddings", {2, 24, 25, 26, 27, 28, 7, 3}},
      {"xyz abc", {2, 1, 1, 3}},                               // no full WordPiece cover: [UNK]
      {"the [MASK] cache", {2, 5, 4, 6, 3}},                   // added token kept whole
      {"\tthe\u00A0cache\u200B\x01", {2, 5, 6, 3}},            // cleaned: controls gone, spaces unified
      {"ca\x0B" "che\u0085s\x0C", {2, 6, 7, 3}},                 // VT, NEL and FF are controls: removed
      {"sqlite-wal mode?", {2, 9, 21, 44, 45, 19, 3}},
      {"", {2, 3}},
  };
  for (const auto& c : cases) {
    auto e = t.encode(c.text);
    ASSERT_TRUE(e) << e.error();
    EXPECT_EQ(e->ids, c.ids) << c.text;
    // Round brackets matter: Ids(n, 1) is n ones, while Ids{n, 1} would be a list of two numbers.
    EXPECT_EQ(e->attention_mask, Ids(c.ids.size(), 1)) << c.text;
    EXPECT_EQ(e->type_ids, Ids(c.ids.size(), 0)) << c.text;
  }
  auto no_special = t.encode("the cache", false);
  EXPECT_EQ(no_special->ids, (Ids{5, 6}));
}

TEST(Tokenizer, TruncationAndPaddingFromTheFile) {
  json j = base_json();
  j["truncation"] = {{"max_length", 4}, {"strategy", "LongestFirst"}, {"stride", 0}, {"direction", "Right"}};
  // max_length counts the special tokens, so 4 leaves room for two of the text's ids 5, 6, 8, 9.
  // Right cuts the end and keeps 5, 6; Left, below, cuts the start and keeps 8, 9.
  EXPECT_EQ(load(j).encode("the cache use sqlite")->ids, (Ids{2, 5, 6, 3}));
  j["truncation"]["direction"] = "Left";
  EXPECT_EQ(load(j).encode("the cache use sqlite")->ids, (Ids{2, 8, 9, 3}));

  // Truncation is switched off so that padding alone shapes the next results.
  j["truncation"] = nullptr;
  j["padding"] = {{"strategy", {{"Fixed", 6}}}, {"direction", "Right"}, {"pad_to_multiple_of", nullptr},
                  {"pad_id", 0},                {"pad_type_id", 0},     {"pad_token", "[PAD]"}};
  auto padded = load(j).encode("the");
  EXPECT_EQ(padded->ids, (Ids{2, 5, 3, 0, 0, 0}));
  EXPECT_EQ(padded->attention_mask, (Ids{1, 1, 1, 0, 0, 0}));
  // With a single text the longest in the batch is that text, so only the multiple matters: 3 ids
  // round up to 4, and 4 ids stay 4.
  j["padding"]["strategy"] = "BatchLongest";
  j["padding"]["pad_to_multiple_of"] = 4;
  EXPECT_EQ(load(j).encode("the")->ids, (Ids{2, 5, 3, 0}));
  EXPECT_EQ(load(j).encode("the cache")->ids, (Ids{2, 5, 6, 3}));
}

TEST(Tokenizer, TokenBudgetBoundsWhateverTheFileSays) {
  json j = base_json();  // no truncation in the file
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "the cache ";
  auto capped = load(j).encode(text, true, 512);
  ASSERT_TRUE(capped);
  ASSERT_EQ(capped->ids.size(), 512u);
  EXPECT_EQ(capped->ids.front(), 2u);
  EXPECT_EQ(capped->ids.back(), 3u);  // the template's end marker is kept
  // After the opening token, 5 falls on odd indexes and 6 on even ones, which leaves index 511 for
  // the end marker.
  EXPECT_EQ(capped->ids[509], 5u);    // 510 text tokens from the start: ... the cache [SEP]
  EXPECT_EQ(capped->ids[510], 6u);
  // Padding and truncation wider than the model are clamped to it too.
  j["padding"] = {{"strategy", {{"Fixed", 1024}}}, {"direction", "Right"}, {"pad_to_multiple_of", nullptr},
                  {"pad_id", 0},                   {"pad_type_id", 0},     {"pad_token", "[PAD]"}};
  j["truncation"] = {{"max_length", 2048}, {"strategy", "LongestFirst"}, {"stride", 0}, {"direction", "Right"}};
  auto padded = load(j).encode("the", true, 512);
  ASSERT_TRUE(padded);
  EXPECT_EQ(padded->ids.size(), 512u);
  EXPECT_EQ(padded->attention_mask.size(), 512u);
  EXPECT_EQ(load(j).encode(text, true, 512)->ids.size(), 512u);
  // A budget of 1 cannot hold both special tokens: the opening one alone remains, and the fixed
  // padding adds nothing.
  EXPECT_EQ(load(j).encode("the cache", true, 1)->ids, (Ids{2}));
}

TEST(Tokenizer, AddedTokenOptionsAndWordLength) {
  json j = base_json();
  // `normalized` lets the token match `WAL` after lower-casing, and `single_word` stops it
  // matching inside `walmode`, which therefore gives 1 and not 44 first.
  j["added_tokens"].push_back({{"id", 44}, {"content", "wal"}, {"single_word", true}, {"lstrip", true},
                               {"rstrip", true}, {"normalized", true}, {"special", false}});
  // `unbelievableee` has 14 letters, over this limit, so the whole word becomes 1; `walmode` has 7
  // and stays within it.
  j["model"]["max_input_chars_per_word"] = 8;
  Tokenizer t = load(j);
  EXPECT_EQ(t.encode("the   WAL  mode")->ids, (Ids{2, 5, 44, 45, 3}));
  EXPECT_EQ(t.encode("walmode wal-mode")->ids, (Ids{2, 1, 44, 21, 45, 3}));
  EXPECT_EQ(t.encode("unbelievableee")->ids, (Ids{2, 1, 3}));
}

TEST(Tokenizer, OtherSupportedComponents) {
  json j = base_json();
  j["pre_tokenizer"] = {{"type", "Sequence"},
                        {"pretokenizers",
                         {{{"type", "WhitespaceSplit"}},
                          {{"type", "Split"}, {"pattern", {{"Regex", "-+"}}}, {"behavior", "Isolated"}, {"invert", false}}}}};
  // NFD has to come first: it splits é into e and a combining mark, which StripAccents can then
  // remove.
  j["normalizer"] = {{"type", "Sequence"}, {"normalizers", {{{"type", "NFD"}}, {{"type", "StripAccents"}}, {{"type", "Lowercase"}}}}};
  j["post_processor"] = {{"type", "BertProcessing"}, {"sep", {"[SEP]", 3}}, {"cls", {"[CLS]", 2}}};
  EXPECT_EQ(load(j).encode("Café sqlite-wal")->ids, (Ids{2, 15, 9, 21, 44, 3}));
}

TEST(Tokenizer, UnsupportedComponentsFailToLoad) {
  struct Case {
    const char* key;
    json value;
    const char* message;
  };
  const Case cases[] = {
      {"pre_tokenizer", {{"type", "ByteLevel"}}, "unsupported pre_tokenizer type `ByteLevel`"},
      {"normalizer", {{"type", "Precompiled"}}, "unsupported normalizer type `Precompiled`"},
      {"post_processor", {{"type", "RobertaProcessing"}}, "unsupported post_processor type `RobertaProcessing`"},
  };
  for (const auto& c : cases) {
    json j = base_json();
    // Replaces one component and leaves the rest valid, so the error can only come from that one.
    j[c.key] = c.value;
    auto t = Tokenizer::from_json(j.dump());
    // Must stop the test on failure, since error() may not be called on a result that holds a
    // value.
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error(), c.message);
  }
  json bpe = base_json();
  bpe["model"]["type"] = "BPE";
  EXPECT_EQ(Tokenizer::from_json(bpe.dump()).error(), "unsupported model type `BPE`");
  EXPECT_FALSE(Tokenizer::from_json("{not json"));
  // The file is read strictly: a key twice or a NUL byte is refused, not read as its last value.
  const std::string text = base_json().dump();
  // substr(1) drops the opening brace, so the text gains a second `model` key ahead of the real
  // one.
  EXPECT_EQ(Tokenizer::from_json(R"({"model":{},)" + text.substr(1)).error(), "repeated key \"model\"");
  // The explicit length 2 keeps the NUL, where a plain literal would end at it. It sits right
  // after the valid document, hence the offset text.size().
  EXPECT_EQ(Tokenizer::from_json(text + std::string("\0{", 2)).error(), "NUL byte at offset " + std::to_string(text.size()));
  EXPECT_TRUE(Tokenizer::from_json(text + " \n"));
}

}  // namespace zelk::mcp::tok
