/*
 * Builds the stages that cut text into words before sub-word lookup. Each simple stage pairs a
 * matcher, which returns byte ranges, with a behavior that decides what becomes of the matched
 * text. For each piece, the ranges are widened to cover the whole piece, optionally inverted,
 * merged or dropped by the behavior, and then sliced out of the original bytes. Sequences feed the
 * output of one stage into the next. The factory picks the stage from the JSON `type` and turns
 * JSON exceptions into error strings.
 */
#include "embeddings/tokenizer/pipeline.hpp"
#include "embeddings/tokenizer/unicode.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <functional>

namespace zelk::mcp::tok {
namespace {

using json = nlohmann::json;

// Decides what happens to matched text. With "." as the match, "a..b" gives "a", "b" for Removed;
// "a", ".", ".", "b" for Isolated; "a.", ".", "b" for MergedWithPrevious; "a", ".", ".b" for
// MergedWithNext; and "a", "..", "b" for Contiguous.
enum class Behavior { Removed, Isolated, MergedWithPrevious, MergedWithNext, Contiguous };

// A half-open byte range [begin, end) within one piece, not within the whole input.
struct Span {
  size_t begin, end;
  bool is_match;
};

// Marks each piece of text as match or not, covering the whole text.
std::vector<Span> cover(size_t len, const std::vector<std::pair<size_t, size_t>>& matches) {
  // The matches must be sorted and must not overlap, because prev only moves forward. For length 4
  // and the match (1, 2) the result is (0, 1) unmatched, (1, 2) matched, (2, 4) unmatched.
  std::vector<Span> out;
  size_t prev = 0;
  for (auto [b, e] : matches) {
    if (prev != b) out.push_back({prev, b, false});
    out.push_back({b, e, true});
    prev = e;
  }
  if (prev != len) out.push_back({prev, len, false});
  return out;
}

// Takes spans in text order and returns them in text order. The is_match flags of the result carry
// no meaning for the caller, which only reads begin and end.
std::vector<Span> apply_behavior(std::vector<Span> spans, Behavior behavior) {
  std::vector<Span> acc;
  bool previous_match = false;
  switch (behavior) {
    case Behavior::Isolated:
      for (auto& s : spans) acc.push_back({s.begin, s.end, false});
      return acc;
    case Behavior::Removed:
      for (auto& s : spans)
        if (!s.is_match) acc.push_back(s);
      return acc;
    case Behavior::MergedWithPrevious:
      for (auto& s : spans) {
        // Only the first match after unmatched text joins it. A second match in a row starts its
        // own span, which is why previous_match is tracked.
        if (s.is_match && !previous_match && !acc.empty()) acc.back().end = s.end;
        else acc.push_back({s.begin, s.end, false});
        previous_match = s.is_match;
      }
      return acc;
    case Behavior::MergedWithNext:
      // Walks backwards so that the following span is already in acc when a match has to be joined
      // to it; the reverse below restores text order.
      for (auto it = spans.rbegin(); it != spans.rend(); ++it) {
        if (it->is_match && !previous_match && !acc.empty()) acc.back().begin = it->begin;
        else acc.push_back({it->begin, it->end, false});
        previous_match = it->is_match;
      }
      std::reverse(acc.begin(), acc.end());
      return acc;
    case Behavior::Contiguous:
      for (auto& s : spans) {
        // previous_match starts out false, so a first unmatched span would look like a
        // continuation; the test for an empty acc keeps back() from being called on nothing.
        if (s.is_match == previous_match && !acc.empty()) acc.back().end = s.end;
        else acc.push_back({s.begin, s.end, false});
        previous_match = s.is_match;
      }
      return acc;
  }
  return acc;
}

using Matcher = std::function<std::vector<std::pair<size_t, size_t>>(std::string_view)>;

// Reports each accepted character as its own match, even when several stand side by side. Joining
// neighbours is left to the behavior.
Matcher char_matcher(std::function<bool(char32_t)> pred) {
  return [pred = std::move(pred)](std::string_view text) {
    std::vector<std::pair<size_t, size_t>> out;
    // Offsets advance by the bytes each character took in the text, not by its re-encoding.
    size_t width = 0;
    for (size_t pos = 0; pos < text.size(); pos += width) {
      const char32_t c = char_at(text, pos, width);
      if (pred(c)) out.emplace_back(pos, pos + width);
    }
    return out;
  };
}

// Splits every incoming piece on its own, so a match can't reach across a boundary made by an
// earlier stage.
class SplitStage final : public PreTokenizer {
 public:
  SplitStage(Matcher m, Behavior b, bool invert) : match_(std::move(m)), behavior_(b), invert_(invert) {}
  std::vector<std::string> apply(std::vector<std::string> pieces) const override {
    std::vector<std::string> out;
    for (const auto& piece : pieces) {
      auto spans = cover(piece.size(), match_(piece));
      // Inverting swaps the roles of matches and gaps, so a pattern can describe the text to keep
      // instead of the delimiters.
      if (invert_)
        for (auto& s : spans) s.is_match = !s.is_match;
      for (const auto& s : apply_behavior(std::move(spans), behavior_))
        if (s.end > s.begin) out.push_back(piece.substr(s.begin, s.end - s.begin));
    }
    return out;
  }

 private:
  Matcher match_;
  Behavior behavior_;
  bool invert_;
};

class SequenceStage final : public PreTokenizer {
 public:
  // The parts must not be null, since apply calls each without a check. With no parts, the pieces
  // come back unchanged.
  explicit SequenceStage(std::vector<std::unique_ptr<PreTokenizer>> parts) : parts_(std::move(parts)) {}
  std::vector<std::string> apply(std::vector<std::string> pieces) const override {
    for (const auto& p : parts_) pieces = p->apply(std::move(pieces));
    return pieces;
  }

 private:
  std::vector<std::unique_ptr<PreTokenizer>> parts_;
};

bool is_bert_punc(char32_t c) { return is_ascii_punctuation(c) || is_punctuation(c); }

// A missing or null `behavior` gives the fallback. A value that isn't a string throws a json
// exception, which make_pre_tokenizer catches.
std::expected<Behavior, std::string> behavior_of(const json& d, Behavior fallback) {
  auto it = d.find("behavior");
  if (it == d.end() || it->is_null()) return fallback;
  const std::string b = it->get<std::string>();
  if (b == "Removed") return Behavior::Removed;
  if (b == "Isolated") return Behavior::Isolated;
  if (b == "MergedWithPrevious") return Behavior::MergedWithPrevious;
  if (b == "MergedWithNext") return Behavior::MergedWithNext;
  if (b == "Contiguous") return Behavior::Contiguous;
  return std::unexpected(fmt::format("unknown split behavior `{}`", b));
}

std::expected<Matcher, std::string> regex_matcher(const std::string& pattern) {
  auto re = Regex::compile(pattern);
  if (!re) return std::unexpected(fmt::format("invalid regex `{}`: {}", pattern, re.error()));
  // A std::function needs a callable that can be copied, and Regex can only be moved, so the
  // copies of the matcher share one compiled pattern.
  auto shared = std::make_shared<Regex>(std::move(*re));
  return Matcher([shared](std::string_view text) { return shared->find_all(text); });
}

// Whitespace goes first and is dropped, then punctuation is cut out: "Hello, world!" becomes
// "Hello,", "world!" and then "Hello", ",", "world", "!".
std::unique_ptr<PreTokenizer> bert_stage() {
  std::vector<std::unique_ptr<PreTokenizer>> parts;
  parts.push_back(std::make_unique<SplitStage>(char_matcher(is_whitespace), Behavior::Removed, false));
  parts.push_back(std::make_unique<SplitStage>(char_matcher(is_bert_punc), Behavior::Isolated, false));
  return std::make_unique<SequenceStage>(std::move(parts));
}

}  // namespace

std::expected<std::unique_ptr<PreTokenizer>, std::string> make_pre_tokenizer(const json& d) {
  // Success with a null pointer, so callers must test the pointer as well as the expected.
  if (d.is_null()) return nullptr;
  if (!d.is_object() || !d.contains("type") || !d["type"].is_string())
    return std::unexpected(std::string("pre_tokenizer description without a `type`"));
  const std::string type = d["type"].get<std::string>();
  try {
    if (type == "BertPreTokenizer") return bert_stage();
    if (type == "WhitespaceSplit")
      return std::make_unique<SplitStage>(char_matcher(is_whitespace), Behavior::Removed, false);
    if (type == "Whitespace") {
      // The pattern matches what should be kept, either a run of word characters or a run of other
      // non-space characters. Inverting and then removing drops the gaps.
      auto m = regex_matcher(R"(\w+|[^\w\s]+)");
      if (!m) return std::unexpected(m.error());
      return std::make_unique<SplitStage>(std::move(*m), Behavior::Removed, true);
    }
    if (type == "Punctuation") {
      auto b = behavior_of(d, Behavior::Isolated);
      if (!b) return std::unexpected(b.error());
      return std::make_unique<SplitStage>(char_matcher(is_bert_punc), *b, false);
    }
    if (type == "Digits") {
      bool individual = d.value("individual_digits", false);
      // For "123" this gives "1", "2", "3" when individual, and otherwise the single piece "123".
      return std::make_unique<SplitStage>(char_matcher(is_numeric),
                                          individual ? Behavior::Isolated : Behavior::Contiguous, false);
    }
    if (type == "Split") {
      auto b = behavior_of(d, Behavior::Removed);
      if (!b) return std::unexpected(b.error());
      bool invert = d.value("invert", false);
      const auto& pat = d.at("pattern");
      if (pat.contains("Regex")) {
        auto m = regex_matcher(pat.at("Regex").get<std::string>());
        if (!m) return std::unexpected(m.error());
        return std::make_unique<SplitStage>(std::move(*m), *b, invert);
      }
      std::string lit = pat.at("String").get<std::string>();
      Matcher m = [lit](std::string_view text) {
        std::vector<std::pair<size_t, size_t>> out;
        // An empty literal is found at every position and would never advance pos, so it has to
        // count as no match.
        if (lit.empty()) return out;
        size_t pos = 0;
        while ((pos = text.find(lit, pos)) != std::string_view::npos) {
          out.emplace_back(pos, pos + lit.size());
          pos += lit.size();
        }
        return out;
      };
      return std::make_unique<SplitStage>(std::move(m), *b, invert);
    }
    if (type == "Sequence") {
      std::vector<std::unique_ptr<PreTokenizer>> parts;
      for (const auto& p : d.at("pretokenizers")) {
        auto stage = make_pre_tokenizer(p);
        if (!stage) return std::unexpected(stage.error());
        // A null description inside the list yields no stage and is skipped, which keeps null out
        // of SequenceStage.
        if (*stage) parts.push_back(std::move(*stage));
      }
      return std::make_unique<SequenceStage>(std::move(parts));
    }
  } catch (const json::exception& e) {
    return std::unexpected(fmt::format("invalid {} pre_tokenizer: {}", type, e.what()));
  }
  return std::unexpected(fmt::format("unsupported pre_tokenizer type `{}`", type));
}

}  // namespace zelk::mcp::tok
