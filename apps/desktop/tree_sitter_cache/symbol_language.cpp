/*
 * Maps a file path to the tree-sitter grammar and symbol query for its language. The lookup
 * isolates the last path component, lowercases its extension and finds it in kExtensions, whose
 * rows point into kLanguages by index.
 */
#include "tree_sitter_cache/symbol_language.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "tree_sitter_cache/symbol_queries.hpp"
#include "zelk/tree_sitter_grammars.h"


namespace zelk::desktop::tree_sitter_cache {
namespace {

// kExtensions refers to these rows by position, so reordering or inserting here means renumbering
// there. Both TypeScript grammars share one query.
const std::array<SymbolLanguage, 7> kLanguages{{
    {"typescript", &tree_sitter_typescript, queries::kTypeScript},
    {"tsx", &tree_sitter_tsx, queries::kTypeScript},
    {"javascript", &tree_sitter_javascript, queries::kJavaScript},
    {"rust", &tree_sitter_rust, queries::kRust},
    {"python", &tree_sitter_python, queries::kPython},
    {"go", &tree_sitter_go, queries::kGo},
    {"sql", &tree_sitter_sql, queries::kSql},
}};

struct ExtensionRow {
  std::string_view ext;
  size_t language;
};

// Keys are lower case and have no dot, because the lookup compares them with text in that form.
constexpr std::array<ExtensionRow, 11> kExtensions{{
    {"ts", 0},
    {"tsx", 1},
    {"js", 2},
    {"jsx", 2},
    {"mjs", 2},
    {"cjs", 2},
    {"rs", 3},
    {"py", 4},
    {"pyi", 4},
    {"go", 5},
    {"sql", 6},
}};

}  // namespace

std::span<const SymbolLanguage> symbol_languages() { return kLanguages; }

std::optional<SymbolLanguage> symbol_language_for_path(std::string_view path) {
  // Last component as the file system sees it: empty and `.` pieces do not count.
  std::string_view name;
  size_t pos = 0;
  // For "src/a.ts/" the pieces are "src", "a.ts" and an empty one, so name ends as "a.ts".
  while (pos <= path.size()) {
    const auto next = std::min(path.find('/', pos), path.size());
    const std::string_view piece = path.substr(pos, next - pos);
    if (!piece.empty() && piece != ".") name = piece;
    pos = next + 1;
  }
  if (name.empty() || name == "..") return std::nullopt;
  const auto dot = name.rfind('.');
  // A leading dot marks a hidden file: ".ts" has no language, while "a.test.ts" yields "ts".
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string_view ext = name.substr(dot + 1);
  if (ext.empty()) return std::nullopt;
  std::string lower(ext);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const auto& row : kExtensions) {
    if (row.ext == lower) return kLanguages[row.language];
  }
  return std::nullopt;
}

}  // namespace zelk::desktop::tree_sitter_cache
