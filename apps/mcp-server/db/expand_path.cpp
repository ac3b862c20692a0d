/*
 * Turns a configured database path into the path to open. One left-to-right scan replaces
 * environment references, then a leading tilde becomes the home directory. Substituted values and
 * fallbacks are copied to the output without being scanned again, so a dollar sign inside a value
 * stays literal. A variable that is missing or not UTF-8 ends the expansion with an error text,
 * unless the braced form supplies a fallback.
 */
#include "db/expand_path.hpp"

#include "util/home.hpp"
#include "zelk/core/utf8.hpp"

#include <fmt/format.h>
#include <utf8proc.h>

#include <cstdlib>
#include <optional>

namespace zelk::mcp {
namespace {

struct Lookup {
  std::optional<std::string> value;
  std::string reason;  // when value is empty
};

std::string escaped_debug(std::string_view s) {
  // The value in quotes with quotes, backslashes and control bytes escaped.
  std::string out = "\"";
  // Reading the bytes as unsigned keeps those from 0x80 up positive, so 0xff is formatted as two
  // hex digits.
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20 || c >= 0x7f) {
      out += fmt::format("\\x{:02x}", c);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out + "\"";
}

Lookup lookup(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v) return {std::nullopt, "environment variable not found"};
  std::string_view value(v);
  if (!core::utf8::is_valid(value)) return {std::nullopt, "environment variable was not valid unicode: " + escaped_debug(value)};
  return {std::string(value), {}};
}

std::string failure(const std::string& name, const std::string& reason) {
  return fmt::format("error looking key '{}' up: {}", name, reason);
}

// Letters and digits in the Unicode sense, or underscore.
size_t name_char_len(std::string_view s, size_t i) {
  utf8proc_int32_t cp = 0;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                            static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
  // Undecodable bytes end a name just as punctuation does; the caller reads 0 as the end of the
  // name.
  if (n <= 0) return 0;
  if (cp == '_') return static_cast<size_t>(n);
  switch (utf8proc_category(cp)) {
    case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_LO: case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL: case UTF8PROC_CATEGORY_NO:
      return static_cast<size_t>(n);
    default:
      return 0;
  }
}

std::expected<std::string, std::string> expand_vars(std::string_view s) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c != '$') {
      out.push_back(c);
      ++i;
      continue;
    }
    if (i + 1 >= s.size()) {
      out.push_back('$');
      ++i;
      continue;
    }
    char next = s[i + 1];
    // Both characters are consumed at once, so $$HOME gives the text $HOME and no lookup.
    if (next == '$') {
      out.push_back('$');
      i += 2;
      continue;
    }
    if (next == '{') {
      // The first closing brace ends the reference, so a fallback cannot contain one.
      size_t close = s.find('}', i + 2);
      if (close == std::string_view::npos) {
        out += "${";
        i += 2;
        continue;
      }
      std::string_view part = s.substr(i + 2, close - (i + 2));
      std::string name(part);
      std::optional<std::string> fallback;
      size_t sep = part.find(":-");
      // A separator at position 0 leaves no name, so the whole text is looked up: ${:-x} asks for
      // a variable called :-x.
      if (sep != std::string_view::npos && sep != 0) {
        name = std::string(part.substr(0, sep));
        fallback = std::string(part.substr(sep + 2));
      }
      Lookup found = lookup(name);
      // A variable that is set but empty counts as found and beats the fallback, which serves only
      // missing or non-UTF-8 values.
      if (found.value) out += *found.value;
      else if (fallback) out += *fallback;
      else return std::unexpected(failure(name, found.reason));
      i = close + 1;
      continue;
    }
    size_t j = i + 1;
    while (j < s.size()) {
      size_t n = name_char_len(s, j);
      if (n == 0) break;
      j += n;
    }
    // No name character follows, as in $-x, so the dollar sign is kept as plain text.
    if (j == i + 1) {
      out.push_back('$');
      ++i;
      continue;
    }
    std::string name(s.substr(i + 1, j - i - 1));
    Lookup found = lookup(name);
    if (!found.value) return std::unexpected(failure(name, found.reason));
    out += *found.value;
    i = j;
  }
  return out;
}

}  // namespace

std::expected<std::string, std::string> expand_db_path(std::string_view configured) {
  std::string text(configured);
  bool had_vars = configured.find('$') != std::string_view::npos;
  if (had_vars) {
    auto expanded = expand_vars(configured);
    if (!expanded) return expanded;
    text = std::move(*expanded);
  }
  // A tilde that came out of a variable stays as it is.
  bool tilde_is_ours = !had_vars || configured.starts_with('~');
  // Only a tilde that stands alone or comes before a slash is replaced; ~bob/db passes through,
  // and so does the text when no valid home directory is found.
  if (tilde_is_ours && text.starts_with('~') && (text.size() == 1 || text[1] == '/')) {
    if (auto home = home_dir(); home && core::utf8::is_valid(*home)) text = *home + text.substr(1);
  }
  return text;
}

}  // namespace zelk::mcp
