#include "conflict/heuristic_extract.hpp"

#include <set>

#include <re2/re2.h>

#include "zelk/core/utf8.hpp"

namespace zelk::desktop::conflict {
namespace {

// Word characters as Unicode defines them for `\w`: letters, marks, decimal and
// letter numbers, connector punctuation, the joiners and the alphabetic symbols.
constexpr std::string_view kWordChars =
    R"(0-9A-Za-z_\p{L}\p{M}\p{Nd}\p{Nl}\p{Pc}\x{200C}\x{200D}\x{24B6}-\x{24E9})"
    R"(\x{1F130}-\x{1F149}\x{1F150}-\x{1F169}\x{1F170}-\x{1F189})";

std::string build_search_pattern() {
  constexpr std::string_view open = R"(\b(?P<path>)";
  constexpr std::string_view close = R"()\b)";
  constexpr std::string_view first_segment = R"([A-Za-z0-9_.\-]{1,64})";
  std::string_view tail = PATH_REGEX;
  tail.remove_prefix(open.size());
  tail.remove_suffix(close.size());
  tail.remove_prefix(first_segment.size());  // what follows the first segment
  // RE2 refuses nested repetitions whose product exceeds 1000 (16 x 64 here).
  // `c{1,32}c{0,32}` accepts the same lengths in the same greedy preference order.
  std::string body(tail);
  const std::string split = R"([A-Za-z0-9_.\-]{1,32}[A-Za-z0-9_.\-]{0,32})";
  body.replace(body.find(first_segment), first_segment.size(), split);
  const std::string w = "[" + std::string(kWordChars) + "]";
  const std::string not_w = "[^" + std::string(kWordChars) + "]";
  // A boundary before the path: a word first character after a non-word one (or
  // the start), or `.`/`-` after a word character. The neighbour is consumed, so
  // callers resume one character before the previous path's end.
  std::string p;
  p += "(?:(?:^|" + not_w + ")(?P<word_head>[A-Za-z0-9_])|" + w + "(?P<punct_head>[.\\-]))";
  p += "(?P<rest>[A-Za-z0-9_.\\-]{0,63}";
  p += body;
  p += ")";
  // The path ends in a letter, so the boundary after it is a non-word character or the end.
  p += "(?:" + not_w + "|$)";
  return p;
}

const RE2& path_regex() {
  static const RE2 re([] {
    RE2::Options opts;
    opts.set_encoding(RE2::Options::EncodingUTF8);
    opts.set_case_sensitive(true);
    opts.set_longest_match(false);
    opts.set_log_errors(false);
    opts.set_max_mem(64 << 20);
    return RE2(path_search_pattern(), opts);
  }());
  return re;
}

}  // namespace

const std::string& path_search_pattern() {
  static const std::string pattern = build_search_pattern();
  return pattern;
}

std::vector<std::string> extract_prompt_paths(std::string_view prompt) {
  const std::string text = core::utf8::lossy(prompt);
  const RE2& re = path_regex();
  std::set<std::string> found;
  const re2::StringPiece input(text);
  re2::StringPiece groups[4];
  size_t pos = 0;
  while (pos < text.size() &&
         re.Match(input, pos, text.size(), RE2::UNANCHORED, groups, 4)) {
    const re2::StringPiece& head = groups[1].data() != nullptr ? groups[1] : groups[2];
    const re2::StringPiece& rest = groups[3];
    const size_t start = static_cast<size_t>(head.data() - text.data());
    const size_t end = static_cast<size_t>(rest.data() - text.data()) + rest.size();
    found.emplace(text.substr(start, end - start));
    // The next path may start right here; its left neighbour is our last byte.
    pos = end - 1;
  }
  return {found.begin(), found.end()};
}

}  // namespace zelk::desktop::conflict
