// The tokenizer and each of its stages on any bytes. Stages see the bytes as they are
// (invalid UTF-8 included) and must hand back pieces that are slices of the input in order;
// the whole tokenizer must keep the token budget and its three sequences of one length.
#include "embeddings/tokenizer/pipeline.hpp"
#include "embeddings/tokenizer/tokenizer.hpp"

#include "fixtures.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace zelk::mcp;
using json = nlohmann::json;

struct Stages {
  std::unique_ptr<tok::Tokenizer> tokenizer;
  std::vector<std::unique_ptr<tok::PreTokenizer>> pre;
  std::vector<std::unique_ptr<tok::Normalizer>> norm;

  Stages() {
    std::ifstream in(testing::tokenizer_json_path());
    std::stringstream ss;
    ss << in.rdbuf();
    auto t = tok::Tokenizer::from_json(ss.str());
    if (!t) std::abort();
    tokenizer = std::make_unique<tok::Tokenizer>(std::move(*t));
    const json pre_descs[] = {
        {{"type", "BertPreTokenizer"}},
        {{"type", "Whitespace"}},
        {{"type", "WhitespaceSplit"}},
        {{"type", "Punctuation"}, {"behavior", "MergedWithNext"}},
        {{"type", "Punctuation"}, {"behavior", "Contiguous"}},
        {{"type", "Digits"}, {"individual_digits", true}},
        {{"type", "Split"}, {"pattern", {{"Regex", "\\p{L}+|\\s+"}}}, {"behavior", "MergedWithPrevious"}, {"invert", true}},
        {{"type", "Split"}, {"pattern", {{"String", "ab"}}}, {"behavior", "Isolated"}},
    };
    for (const auto& d : pre_descs) {
      auto s = tok::make_pre_tokenizer(d);
      if (!s || !*s) std::abort();
      pre.push_back(std::move(*s));
    }
    const json norm_descs[] = {
        {{"type", "BertNormalizer"}},
        {{"type", "NFKD"}},
        {{"type", "Sequence"}, {"normalizers", {{{"type", "Lowercase"}}, {{"type", "StripAccents"}}, {{"type", "Strip"}}}}},
        {{"type", "Replace"}, {"pattern", {{"String", "a"}}}, {"content", "\u00e9\u00e9"}},
    };
    for (const auto& d : norm_descs) {
      auto s = tok::make_normalizer(d);
      if (!s || !*s) std::abort();
      norm.push_back(std::move(*s));
    }
  }
};

Stages& stages() {
  static Stages* s = new Stages();
  return *s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  stages();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;  // the stages are linear; long inputs only slow the search
  const std::string text(reinterpret_cast<const char*>(data), size);
  Stages& s = stages();
  for (const auto& stage : s.pre) {
    size_t at = 0;
    for (const auto& piece : stage->apply({text})) {
      // Pieces come in input order and never overlap.
      const size_t found = text.find(piece, at);
      if (piece.empty() || found == std::string::npos) std::abort();
      at = found + piece.size();
    }
  }
  for (const auto& n : s.norm) (void)n->apply(text);
  auto enc = s.tokenizer->encode(text, true, 64);
  if (enc) {
    if (enc->ids.size() > 64 || enc->type_ids.size() != enc->ids.size() ||
        enc->attention_mask.size() != enc->ids.size())
      std::abort();
  }
  return 0;
}
