/*
 * Turns text into model token ids with a WordPiece vocabulary and the settings of a
 * tokenizer.json. from_file() passes the file's text to from_json(), which fills an Impl that is
 * only read afterwards. encode() cuts out the added tokens, normalises the rest, splits it into
 * words, looks up their pieces, truncates, and finally applies the template and the padding. The
 * vectors of the returned Encoding run in parallel, so each step that changes the length of one
 * must change the others alike.
 */
#include "embeddings/tokenizer/tokenizer.hpp"

#include "embeddings/tokenizer/pipeline.hpp"
#include "embeddings/tokenizer/unicode.hpp"
#include "util/bounded_json.hpp"
#include "util/json_error.hpp"
#include "util/home.hpp"
#include "zelk/core/utf8.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <algorithm>
#include <optional>
#include <unordered_map>

namespace zelk::mcp::tok {
namespace {

using json = nlohmann::json;

// Matched literally in the text, ahead of the WordPiece lookup. `normalized` picks the pass that
// looks for it: false for the raw text, true for the normaliser's output.
struct AddedToken {
  uint32_t id;
  std::string content;
  bool single_word = false;
  bool lstrip = false;
  bool rstrip = false;
  bool normalized = false;
};

// One slot of the output template; "[CLS] text [SEP]" takes three: special, sequence, special.
struct TemplatePiece {
  bool special;       // else the sequence
  std::string token;  // special token name
  uint32_t type_id;
};

// One template name may stand for several ids. Where `tokens` is shorter than `ids`, encode()
// fills in the name from the template.
struct SpecialToken {
  std::vector<uint32_t> ids;
  std::vector<std::string> tokens;
};

// max_length includes the special tokens. The stride is only validated: tokens cut off are
// dropped, not returned as further windows.
struct Truncation {
  size_t max_length;
  size_t stride;
  bool left;  // direction
  bool only_second;
};

// With neither `fixed` nor `multiple_of` the target is the text's own length, so nothing is added.
struct Padding {
  std::optional<size_t> fixed;  // else the longest of the batch (this text)
  std::optional<size_t> multiple_of;
  bool left;
  uint32_t pad_id;
  uint32_t pad_type_id;
  std::string pad_token;
};

// Defined by exclusion, so a symbol that is neither punctuation nor white space can count as a
// word character. The underscore is tested first because it is ASCII punctuation and would fail
// the rest.
bool is_word_char(char32_t c) {
  return c == U'_' || (!is_whitespace(c) && !is_punctuation(c) && !is_ascii_punctuation(c) && !is_other(c));
}

}  // namespace

// Filled by from_json(); the methods here are const, and encode() only reads it. An empty `single`
// means no template: ids go out without special tokens.
struct Tokenizer::Impl {
  std::unique_ptr<Normalizer> normalizer;
  std::unique_ptr<PreTokenizer> pre_tokenizer;
  std::unordered_map<std::string, uint32_t> vocab;
  std::string unk_token;
  std::string prefix = "##";
  size_t max_chars = 100;
  std::vector<AddedToken> added;
  std::vector<TemplatePiece> single;
  std::unordered_map<std::string, SpecialToken> specials;
  std::optional<Truncation> truncation;
  std::optional<Padding> padding;

  // Counts ids rather than slots, since a special token may hold several; "[CLS] text [SEP]" with
  // one id each gives 2. encode() uses the sum to reserve room.
  size_t added_count() const {
    size_t n = 0;
    for (const auto& p : single)
      if (p.special) {
        auto it = specials.find(p.token);
        n += it == specials.end() ? 0 : it->second.ids.size();
      }
    return n;
  }

  // Greedy longest match from the left. With "play" and "##ing" in the vocabulary, "playing" is
  // shortened from the end until "play" matches, then the rest is looked up as "##ing". Pieces are
  // held back until the whole word is covered, so enc receives either all of them or a single
  // unknown token. It fails only if the unknown token is itself not in the vocabulary.
  std::expected<void, std::string> word_piece(const std::string& word, Encoding& enc) const {
    CodePoints chars = decode(word);
    auto unk = [&]() -> std::expected<void, std::string> {
      auto it = vocab.find(unk_token);
      if (it == vocab.end()) return std::unexpected(std::string("WordPiece error: Missing [UNK] token from the vocabulary"));
      enc.ids.push_back(it->second);
      enc.tokens.push_back(unk_token);
      return {};
    };
    // The limit counts code points and bounds the search below, which tries ever shorter pieces
    // from each start; a word of exactly max_chars is still searched.
    if (chars.size() > max_chars) return unk();
    std::vector<std::pair<uint32_t, std::string>> pieces;
    size_t start = 0;
    while (start < chars.size()) {
      size_t end = chars.size();
      bool found = false;
      while (start < end) {
        // Cutting by code point keeps a candidate from ending inside a UTF-8 character.
        std::string sub = tok::encode(CodePoints(chars.begin() + static_cast<long>(start), chars.begin() + static_cast<long>(end)));
        if (start > 0) sub = prefix + sub;
        if (auto it = vocab.find(sub); it != vocab.end()) {
          pieces.emplace_back(it->second, std::move(sub));
          found = true;
          break;
        }
        --end;
      }
      // One position without a match discards the pieces already found for this word.
      if (!found) return unk();
      // A match covers at least one code point, so start moves forward and the loop ends.
      start = end;
    }
    for (auto& [id, tok] : pieces) {
      enc.ids.push_back(id);
      enc.tokens.push_back(std::move(tok));
    }
    return {};
  }

  // Splits text on the added tokens of one kind; matched tokens come back with their id.
  struct Segment {
    std::string text;
    std::optional<uint32_t> id;
  };
  // Segments come back in text order. White space taken by lstrip or rstrip is in none of them,
  // text without a match is one segment without id, and empty text gives no segments.
  std::vector<Segment> split_added(const std::string& text, bool normalized) const {
    std::vector<Segment> out;
    CodePoints cps;
    std::vector<size_t> offs{0};  // byte offset of each code point, and the end
    // offs ends up one longer than cps: "aé" gives two code points and offsets 0, 1, 3. Tokens are
    // compared by bytes, while their neighbours are examined by code point.
    for (size_t pos = 0, width = 0; pos < text.size(); pos += width) {
      cps.push_back(char_at(text, pos, width));
      offs.push_back(pos + width);
    }
    size_t seg_start = 0;  // in code points
    size_t i = 0;
    while (i < cps.size()) {
      const AddedToken* best = nullptr;
      size_t best_len = 0;
      for (const auto& t : added) {
        if (t.normalized != normalized || t.content.empty()) continue;
        size_t blen = t.content.size();
        if (offs[i] + blen > text.size() || text.compare(offs[i], blen, t.content) != 0) continue;
        // The longest token wins and, at equal length, the one listed first. The single_word test
        // comes before a token becomes best, so a longer one that fails it does not hide a shorter
        // one that fits.
        if (blen <= best_len) continue;
        size_t end_cp = i;
        while (end_cp < cps.size() && offs[end_cp] < offs[i] + blen) ++end_cp;
        if (t.single_word) {
          // The start and the end of the text count as word boundaries.
          bool left_ok = i == 0 || !is_word_char(cps[i - 1]);
          bool right_ok = end_cp >= cps.size() || !is_word_char(cps[end_cp]);
          if (!left_ok || !right_ok) continue;
        }
        best = &t;
        best_len = blen;
      }
      if (!best) {
        ++i;
        continue;
      }
      size_t b = i;
      size_t e = i;
      while (e < cps.size() && offs[e] < offs[i] + best_len) ++e;
      // Goes back no further than seg_start, so text already given to an earlier segment is not
      // taken twice.
      if (best->lstrip)
        while (b > seg_start && is_whitespace(cps[b - 1])) --b;
      if (best->rstrip)
        while (e < cps.size() && is_whitespace(cps[e])) ++e;
      if (b > seg_start) out.push_back({text.substr(offs[seg_start], offs[b] - offs[seg_start]), std::nullopt});
      // Carries the token's own content, without the white space the match absorbed.
      out.push_back({best->content, best->id});
      seg_start = e;
      i = e;
    }
    if (seg_start < cps.size()) out.push_back({text.substr(offs[seg_start]), std::nullopt});
    return out;
  }
};

Tokenizer::Tokenizer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Tokenizer::Tokenizer(Tokenizer&&) noexcept = default;
Tokenizer& Tokenizer::operator=(Tokenizer&&) noexcept = default;
// The defaulted members are defined after Impl because the unique_ptr needs the complete type to
// destroy it.
Tokenizer::~Tokenizer() = default;

namespace {

// Real tokenizer files nest a few levels and hold up to a few million values (vocabulary and merges).
constexpr size_t kMaxFileDepth = 64;
constexpr size_t kMaxFileValues = size_t{1} << 23;

}  // namespace

// Everything is collected in a separate Impl, so a failure at any step returns an error and no
// half-filled tokenizer. Absent optional sections fall back to defaults, while `model` and its
// `vocab` are required: at() throws without them, and the catch below turns that into an error.
std::expected<Tokenizer, std::string> Tokenizer::from_json(std::string_view text) {
  // A file the user names and may edit: read by the same strict rule as every outside JSON.
  auto parsed = parse_bounded_json(text, kMaxFileDepth, kMaxFileValues);
  if (!parsed) return std::unexpected(std::move(parsed.error().message));
  json doc = std::move(*parsed);
  if (!doc.is_object()) return std::unexpected(std::string("tokenizer description must be a JSON object"));
  auto impl = std::make_unique<Impl>();
  try {
    auto norm = make_normalizer(doc.value("normalizer", json()));
    if (!norm) return std::unexpected(norm.error());
    impl->normalizer = std::move(*norm);
    auto pre = make_pre_tokenizer(doc.value("pre_tokenizer", json()));
    if (!pre) return std::unexpected(pre.error());
    impl->pre_tokenizer = std::move(*pre);

    const json& model = doc.at("model");
    // A model that names no type is read as WordPiece.
    std::string mtype = model.value("type", std::string("WordPiece"));
    if (mtype != "WordPiece") return std::unexpected(fmt::format("unsupported model type `{}`", mtype));
    for (auto it = model.at("vocab").begin(); it != model.at("vocab").end(); ++it)
      impl->vocab[it.key()] = it.value().get<uint32_t>();
    impl->unk_token = model.value("unk_token", std::string("[UNK]"));
    impl->prefix = model.value("continuing_subword_prefix", std::string("##"));
    impl->max_chars = model.value("max_input_chars_per_word", size_t{100});

    if (doc.contains("added_tokens") && doc["added_tokens"].is_array()) {
      for (const auto& t : doc["added_tokens"]) {
        impl->added.push_back({t.at("id").get<uint32_t>(), t.at("content").get<std::string>(),
                               t.value("single_word", false), t.value("lstrip", false), t.value("rstrip", false),
                               t.value("normalized", false)});
      }
    }

    const json post = doc.value("post_processor", json());
    if (!post.is_null()) {
      std::string ptype = post.at("type").get<std::string>();
      if (ptype == "TemplateProcessing") {
        for (const auto& piece : post.at("single")) {
          if (piece.contains("SpecialToken")) {
            const auto& s = piece["SpecialToken"];
            impl->single.push_back({true, s.at("id").get<std::string>(), s.value("type_id", 0u)});
          } else {
            const auto& s = piece.at("Sequence");
            impl->single.push_back({false, {}, s.value("type_id", 0u)});
          }
        }
        for (auto it = post.at("special_tokens").begin(); it != post.at("special_tokens").end(); ++it) {
          SpecialToken st;
          st.ids = it.value().at("ids").get<std::vector<uint32_t>>();
          st.tokens = it.value().at("tokens").get<std::vector<std::string>>();
          impl->specials[it.key()] = std::move(st);
        }
        // Checked at load time so that specials.at() in encode() finds each name the template
        // uses.
        for (const auto& p : impl->single)
          if (p.special && !impl->specials.contains(p.token))
            return std::unexpected(fmt::format("template special token `{}` is not defined", p.token));
      } else if (ptype == "BertProcessing") {
        // `cls` and `sep` are pairs of token and id. They are rewritten as the template cls,
        // sequence, sep with type id 0, so encode() needs no second path.
        auto cls = post.at("cls");
        auto sep = post.at("sep");
        std::string c = cls.at(0).get<std::string>(), s = sep.at(0).get<std::string>();
        impl->specials[c] = {{cls.at(1).get<uint32_t>()}, {c}};
        impl->specials[s] = {{sep.at(1).get<uint32_t>()}, {s}};
        impl->single = {{true, c, 0}, {false, {}, 0}, {true, s, 0}};
      } else {
        return std::unexpected(fmt::format("unsupported post_processor type `{}`", ptype));
      }
    }

    const json trunc = doc.value("truncation", json());
    if (!trunc.is_null()) {
      // Only OnlySecond is told apart, as it cannot apply to a single text; other strategies
      // shorten that one text in the same way.
      std::string strategy = trunc.value("strategy", std::string("LongestFirst"));
      impl->truncation = Truncation{trunc.at("max_length").get<size_t>(), trunc.value("stride", size_t{0}),
                                    trunc.value("direction", std::string("Right")) == "Left", strategy == "OnlySecond"};
    }
    const json pad = doc.value("padding", json());
    if (!pad.is_null()) {
      Padding p{};
      const json strategy = pad.value("strategy", json("BatchLongest"));  // a copy: value() returns one
      // Any strategy other than {"Fixed": n} leaves `fixed` empty, which means the text's own
      // length.
      if (strategy.is_object() && strategy.contains("Fixed")) p.fixed = strategy["Fixed"].get<size_t>();
      if (pad.contains("pad_to_multiple_of") && !pad["pad_to_multiple_of"].is_null())
        p.multiple_of = pad["pad_to_multiple_of"].get<size_t>();
      p.left = pad.value("direction", std::string("Right")) == "Left";
      p.pad_id = pad.value("pad_id", 0u);
      p.pad_type_id = pad.value("pad_type_id", 0u);
      p.pad_token = pad.value("pad_token", std::string("[PAD]"));
      impl->padding = std::move(p);
    }
  } catch (const json::exception& e) {
    return std::unexpected(json_error_text(e));
  }
  return Tokenizer(std::move(impl));
}

// The encoding is checked on the raw bytes, before any parsing.
std::expected<Tokenizer, std::string> Tokenizer::from_file(const std::string& path) {
  auto data = read_file(path);
  if (!data) return std::unexpected(data.error());
  if (!core::utf8::is_valid(*data)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return from_json(*data);
}

// max_tokens bounds the final result, special tokens and padding included. `enc` gathers only ids
// and tokens of the text itself; type ids and mask are added when `out` is built.
std::expected<Encoding, std::string> Tokenizer::encode(std::string_view text, bool add_special,
                                                      size_t max_tokens) const {
  const Impl& m = *impl_;
  if (!core::utf8::is_valid(text)) return std::unexpected(std::string("input is not valid UTF-8"));
  const size_t specials = add_special ? m.added_count() : 0;
  // What is left for the text: 512 with two special tokens gives 510. Comparing before subtracting
  // keeps the unsigned result from wrapping; a limit of 1 with two special tokens gives 0.
  const size_t budget = max_tokens > specials ? max_tokens - specials : 0;
  Encoding enc;
  // Added tokens are found before normalisation (raw ones) and after it (normalised ones).
  for (auto& raw : m.split_added(std::string(text), false)) {
    // Once the budget is full, the rest of a long text is neither normalised nor looked up.
    if (enc.ids.size() >= budget) break;
    if (raw.id) {
      enc.ids.push_back(*raw.id);
      enc.tokens.push_back(raw.text);
      continue;
    }
    std::string normalized = m.normalizer ? m.normalizer->apply(raw.text) : raw.text;
    // Second pass, over normalised text, for the added tokens that the first one left alone.
    for (auto& seg : m.split_added(normalized, true)) {
      if (enc.ids.size() >= budget) break;
      if (seg.id) {
        enc.ids.push_back(*seg.id);
        enc.tokens.push_back(seg.text);
        continue;
      }
      std::vector<std::string> words{seg.text};
      if (m.pre_tokenizer) words = m.pre_tokenizer->apply(std::move(words));
      for (const auto& w : words) {
        if (enc.ids.size() >= budget) break;
        if (w.empty()) continue;
        if (auto r = m.word_piece(w, enc); !r) return std::unexpected(r.error());
      }
    }
  }
  // The budget is tested between words, so the last word may overshoot by some pieces.
  if (enc.ids.size() > budget) {
    enc.ids.resize(budget);
    enc.tokens.resize(budget);
  }
  // Truncation keeps room for the special tokens the template adds.
  if (m.truncation) {
    // Returned whatever the length of the text, even if nothing would need cutting.
    if (m.truncation->only_second) return std::unexpected(std::string("Truncation error: Second sequence not provided"));
    size_t added = add_special ? m.added_count() : 0;
    // The file's own limit, applied on top of the caller's: max_length 128 with two special tokens
    // leaves 126.
    size_t max = m.truncation->max_length > added ? m.truncation->max_length - added : 0;
    if (enc.ids.size() > max) {
      if (max > 0 && m.truncation->stride >= max)
        return std::unexpected(fmt::format("Truncation error: stride ({}) must be smaller than max length ({})",
                                           m.truncation->stride, max));
      // Left drops from the front and keeps the end: ids 1 to 5 with room for 3 become 3, 4, 5,
      // whereas the other branch keeps 1, 2, 3.
      if (m.truncation->left) {
        size_t drop = enc.ids.size() - max;
        enc.ids.erase(enc.ids.begin(), enc.ids.begin() + static_cast<long>(drop));
        enc.tokens.erase(enc.tokens.begin(), enc.tokens.begin() + static_cast<long>(drop));
      } else {
        enc.ids.resize(max);
        enc.tokens.resize(max);
      }
    }
  }
  Encoding out;
  // Appends to all four vectors at once, which keeps them parallel. Text and special tokens both
  // get mask 1.
  auto push = [&](uint32_t id, const std::string& tok, uint32_t type_id) {
    out.ids.push_back(id);
    out.tokens.push_back(tok);
    out.type_ids.push_back(type_id);
    out.attention_mask.push_back(1);
  };
  if (add_special && !m.single.empty()) {
    for (const auto& p : m.single) {
      if (p.special) {
        const auto& st = m.specials.at(p.token);
        for (size_t i = 0; i < st.ids.size(); ++i) push(st.ids[i], i < st.tokens.size() ? st.tokens[i] : p.token, p.type_id);
      } else {
        for (size_t i = 0; i < enc.ids.size(); ++i) push(enc.ids[i], enc.tokens[i], p.type_id);
      }
    }
  } else {
    for (size_t i = 0; i < enc.ids.size(); ++i) push(enc.ids[i], enc.tokens[i], 0);
  }
  if (m.padding) {
    // Rounded up to the multiple: 13 tokens with a multiple of 8 leave a remainder of 5, so 3 are
    // added and the target is 16. The cap at max_tokens comes last, so a capped target need not be
    // a multiple.
    size_t target = m.padding->fixed.value_or(out.ids.size());
    if (m.padding->multiple_of && *m.padding->multiple_of > 0 && target % *m.padding->multiple_of != 0)
      target += *m.padding->multiple_of - target % *m.padding->multiple_of;
    target = std::min(target, max_tokens);
    if (out.ids.size() < target) {
      size_t n = target - out.ids.size();
      // The same n goes into each vector, at the same end. Mask 0 marks the padding, which lets
      // the pooling in OnnxEmbedder::embed_text() skip those rows.
      auto pad = [&](auto& v, auto value) {
        if (m.padding->left) v.insert(v.begin(), n, value);
        else v.insert(v.end(), n, value);
      };
      pad(out.ids, m.padding->pad_id);
      pad(out.type_ids, m.padding->pad_type_id);
      pad(out.attention_mask, 0u);
      pad(out.tokens, m.padding->pad_token);
    }
  }
  // Special tokens alone may exceed a tiny budget.
  if (out.ids.size() > max_tokens) {
    // Cuts from the end: a limit of 1 on "[CLS] [SEP]" leaves "[CLS]".
    out.ids.resize(max_tokens);
    out.type_ids.resize(max_tokens);
    out.attention_mask.resize(max_tokens);
    out.tokens.resize(max_tokens);
  }
  return out;
}

}  // namespace zelk::mcp::tok
