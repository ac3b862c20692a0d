/*
 * Builds text normalisers from their JSON descriptions and applies them. make_normalizer() picks a
 * class by its `type` and calls itself for the members of a Sequence. Most stages decode UTF-8
 * into code points, change those and encode them again; they hold only their settings, so apply()
 * keeps nothing between calls. An unknown type is an error rather than a skipped stage, because
 * leaving one out would change the tokens.
 */
#include "embeddings/tokenizer/pipeline.hpp"
#include "embeddings/tokenizer/unicode.hpp"

#include <fmt/format.h>

namespace zelk::mcp::tok {
namespace {

using json = nlohmann::json;

// Up to four steps in a fixed order, each rewriting cps for the next: clean, set Chinese
// characters apart, strip accents, lower-case. With all four on, "É中" becomes "e 中 ", including
// the trailing space.
class BertNormalizer final : public Normalizer {
 public:
  BertNormalizer(bool clean, bool chinese, bool strip, bool lower)
      : clean_(clean), chinese_(chinese), strip_(strip), lower_(lower) {}

  std::string apply(std::string_view text) const override {
    CodePoints cps = decode(text);
    if (clean_) {
      CodePoints out;
      out.reserve(cps.size());
      for (char32_t c : cps) {
        // These vanish without leaving a space: "a", NUL, "b" becomes "ab", while a tab in the
        // same place gives "a b".
        if (c == 0 || c == 0xFFFD) continue;
        // Tab, line feed and carriage return count as white space; every other control
        // character goes, also those that are white space too (VT, FF, NEL).
        const bool tab_or_newline = c == '\t' || c == '\n' || c == '\r';
        if (!tab_or_newline && is_other(c)) continue;
        out.push_back(tab_or_newline || is_whitespace(c) ? U' ' : c);
      }
      cps = std::move(out);
    }
    if (chinese_) {
      CodePoints out;
      out.reserve(cps.size());
      for (char32_t c : cps) {
        // The spaces make the character a word of its own for a pre-tokenizer that splits on white
        // space: "a中b" becomes "a 中 b".
        if (is_chinese_char(c)) {
          out.push_back(U' ');
          out.push_back(c);
          out.push_back(U' ');
        } else {
          out.push_back(c);
        }
      }
      cps = std::move(out);
    }
    if (strip_) {
      CodePoints out;
      // NFD separates a letter from its accent, which can then be dropped: U+00E9 becomes U+0065
      // U+0301, then U+0065. The result is not composed again.
      for (char32_t c : decode(normalize(encode(cps), Form::NFD)))
        if (!is_mark_nonspacing(c)) out.push_back(c);
      cps = std::move(out);
    }
    if (lower_) {
      CodePoints out;
      out.reserve(cps.size());
      // Appending leaves room for a letter whose lower case takes more than one code point, such
      // as U+0130.
      for (char32_t c : cps) append_lower(out, c);
      cps = std::move(out);
    }
    return encode(cps);
  }

 private:
  bool clean_, chinese_, strip_, lower_;
};

class Lowercase final : public Normalizer {
 public:
  std::string apply(std::string_view text) const override {
    CodePoints out;
    for (char32_t c : decode(text)) append_lower(out, c);
    return encode(out);
  }
};

class UnicodeForm final : public Normalizer {
 public:
  explicit UnicodeForm(Form f) : form_(f) {}
  std::string apply(std::string_view text) const override { return normalize(text, form_); }

 private:
  Form form_;
};

// Drops only marks that are already code points of their own. Unlike BertNormalizer it does not
// decompose first, so U+00E9 passes unchanged unless an NFD or NFKD stage ran before.
class StripAccents final : public Normalizer {
 public:
  std::string apply(std::string_view text) const override {
    CodePoints out;
    for (char32_t c : decode(text))
      if (!is_mark_nonspacing(c)) out.push_back(c);
    return encode(out);
  }
};

class Strip final : public Normalizer {
 public:
  Strip(bool left, bool right) : left_(left), right_(right) {}
  std::string apply(std::string_view text) const override {
    CodePoints cps = decode(text);
    size_t b = 0, e = cps.size();
    if (left_)
      while (b < e && is_whitespace(cps[b])) ++b;
    // Stops at b, so a text of nothing but white space gives an empty string and the two ends
    // cannot cross.
    if (right_)
      while (e > b && is_whitespace(cps[e - 1])) --e;
    return encode(CodePoints(cps.begin() + static_cast<long>(b), cps.begin() + static_cast<long>(e)));
  }

 private:
  bool left_, right_;
};

class Replace final : public Normalizer {
 public:
  Replace(std::string from, std::string to) : from_(std::move(from)), to_(std::move(to)) {}
  std::string apply(std::string_view text) const override {
    // An empty pattern is found at each position without moving pos, so the loop below would not
    // end.
    if (from_.empty()) return std::string(text);
    std::string out;
    size_t pos = 0;
    while (true) {
      size_t hit = text.find(from_, pos);
      if (hit == std::string_view::npos) break;
      out.append(text.substr(pos, hit - pos));
      out += to_;
      // The search goes on behind the match in the original text, so inserted text is not searched
      // again: "aa" to "a" turns "aaaa" into "aa".
      pos = hit + from_.size();
    }
    out.append(text.substr(pos));
    return out;
  }

 private:
  std::string from_, to_;
};

// Each part gets the output of the one before, in listed order; with no parts the text comes back
// unchanged.
class Sequence final : public Normalizer {
 public:
  explicit Sequence(std::vector<std::unique_ptr<Normalizer>> parts) : parts_(std::move(parts)) {}
  std::string apply(std::string_view text) const override {
    std::string cur(text);
    for (const auto& p : parts_) cur = p->apply(cur);
    return cur;
  }

 private:
  std::vector<std::unique_ptr<Normalizer>> parts_;
};

// Missing and null both mean the fallback. A wrong type throws, so calls belong inside the try
// block of make_normalizer(), which turns the exception into an error.
bool flag(const json& d, const char* key, bool fallback) {
  auto it = d.find(key);
  if (it == d.end() || it->is_null()) return fallback;
  if (!it->is_boolean()) throw json::type_error::create(302, fmt::format("`{}` must be a boolean", key), nullptr);
  return it->get<bool>();
}

}  // namespace

// A null pointer is a successful result, so callers test the expected first and the pointer after
// it.
std::expected<std::unique_ptr<Normalizer>, std::string> make_normalizer(const json& d) {
  if (d.is_null()) return nullptr;
  if (!d.is_object() || !d.contains("type") || !d["type"].is_string())
    return std::unexpected(std::string("normalizer description without a `type`"));
  const std::string type = d["type"].get<std::string>();
  try {
    if (type == "BertNormalizer") {
      bool lower = flag(d, "lowercase", true);
      // Follows `lowercase` unless given: {"lowercase": false} alone turns both off, and an
      // explicit strip_accents wins.
      bool strip = flag(d, "strip_accents", lower);
      return std::make_unique<BertNormalizer>(flag(d, "clean_text", true), flag(d, "handle_chinese_chars", true),
                                              strip, lower);
    }
    if (type == "Lowercase") return std::make_unique<Lowercase>();
    if (type == "NFC") return std::make_unique<UnicodeForm>(Form::NFC);
    if (type == "NFD") return std::make_unique<UnicodeForm>(Form::NFD);
    if (type == "NFKC") return std::make_unique<UnicodeForm>(Form::NFKC);
    if (type == "NFKD") return std::make_unique<UnicodeForm>(Form::NFKD);
    if (type == "StripAccents") return std::make_unique<StripAccents>();
    if (type == "Strip") return std::make_unique<Strip>(flag(d, "strip_left", true), flag(d, "strip_right", true));
    if (type == "Replace") {
      const auto& pat = d.at("pattern");
      if (!pat.contains("String"))
        return std::unexpected(std::string("unsupported normalizer: Replace with a regular expression"));
      return std::make_unique<Replace>(pat.at("String").get<std::string>(), d.at("content").get<std::string>());
    }
    if (type == "Sequence") {
      std::vector<std::unique_ptr<Normalizer>> parts;
      // The first part that fails fails the whole sequence. Null parts are left out because
      // Sequence::apply() dereferences each pointer.
      for (const auto& n : d.at("normalizers")) {
        auto p = make_normalizer(n);
        if (!p) return std::unexpected(p.error());
        if (*p) parts.push_back(std::move(*p));
      }
      return std::make_unique<Sequence>(std::move(parts));
    }
  } catch (const json::exception& e) {
    // Reached when at() misses a key or a value has the wrong type.
    return std::unexpected(fmt::format("invalid {} normalizer: {}", type, e.what()));
  }
  return std::unexpected(fmt::format("unsupported normalizer type `{}`", type));
}

}  // namespace zelk::mcp::tok
