/*
 * Compiles patterns with Oniguruma and lists their matches as byte ranges. The library is
 * initialised once, on the first compile, and each compiled pattern belongs to one movable handle
 * that frees it.
 */
#include "embeddings/tokenizer/regex.hpp"

#include <oniguruma.h>

#include "zelk/core/utf8.hpp"

#include <mutex>

namespace zelk::mcp::tok {

struct Regex::Impl {
  regex_t* reg = nullptr;
  ~Impl() {
    if (reg) onig_free(reg);
  }
};

namespace {
std::once_flag g_onig_once;
}

Regex::Regex(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;
// Impl is incomplete in the header, so the destructor and moves, which may delete it, must be
// defined here.
Regex::~Regex() = default;

std::expected<Regex, std::string> Regex::compile(std::string_view pattern) {
  std::call_once(g_onig_once, [] {
    OnigEncoding encs[] = {ONIG_ENCODING_UTF8};
    onig_initialize(encs, 1);
  });
  auto impl = std::make_unique<Impl>();
  OnigErrorInfo info{};
  const auto* p = reinterpret_cast<const OnigUChar*>(pattern.data());
  int rc = onig_new(&impl->reg, p, p + pattern.size(), ONIG_OPTION_NONE, ONIG_ENCODING_UTF8, ONIG_SYNTAX_RUBY, &info);
  if (rc != ONIG_NORMAL) {
    OnigUChar buf[ONIG_MAX_ERROR_MESSAGE_LEN];
    onig_error_code_to_str(buf, rc, &info);
    // Nothing usable was compiled, so null keeps ~Impl from freeing it.
    impl->reg = nullptr;
    return std::unexpected(std::string(reinterpret_cast<const char*>(buf)));
  }
  return Regex(std::move(impl));
}

std::vector<std::pair<size_t, size_t>> Regex::find_all(std::string_view text) const {
  // Oniguruma reads a cut-off UTF-8 sequence past its end: each byte of an invalid sequence
  // becomes one substitute character, which keeps every offset where it was.
  std::string repaired;
  if (!core::utf8::is_valid(text)) {
    repaired.assign(text);
    for (size_t i = 0; i < repaired.size();) {
      auto fault = core::utf8::validate(std::string_view(repaired).substr(i));
      if (!fault) break;
      // valid_up_to counts from i. In "x\xe2\x82" bytes 1 and 2 are replaced in turn, and the
      // length stays 3.
      i += fault->valid_up_to;
      repaired[i++] = '\x1A';
    }
    text = repaired;
  }
  std::vector<std::pair<size_t, size_t>> out;
  OnigRegion* region = onig_region_new();
  const auto* start = reinterpret_cast<const OnigUChar*>(text.data());
  const auto* end = start + text.size();
  size_t pos = 0;
  while (pos <= text.size()) {
    // The search gets the whole text with a later starting point, so look-behind still sees what
    // precedes pos.
    int r = onig_search(impl_->reg, start, end, start + pos, end, region, ONIG_OPTION_NONE);
    if (r < 0) break;
    size_t b = static_cast<size_t>(region->beg[0]);
    size_t e = static_cast<size_t>(region->end[0]);
    if (e == b) {
      // An empty match: step over one character to make progress.
      size_t step = 1;
      while (b + step < text.size() && (static_cast<unsigned char>(text[b + step]) & 0xC0) == 0x80) ++step;
      pos = b + step;
      continue;
    }
    // Only non-empty matches are recorded.
    out.emplace_back(b, e);
    pos = e;
  }
  onig_region_free(region, 1);
  return out;
}

}  // namespace zelk::mcp::tok
