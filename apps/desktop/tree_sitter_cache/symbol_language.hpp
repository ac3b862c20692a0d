#pragma once

#include <optional>
#include <span>
#include <string_view>

struct TSLanguage;

namespace zelk::desktop::tree_sitter_cache {

// One row of the fixed language table: a name, its grammar and its symbol query.
struct SymbolLanguage {
  std::string_view name;
  const TSLanguage* (*grammar)();
  std::string_view query;
};

// The language of a file from the extension of its last component (ASCII
// case-insensitive); none for an unknown, empty or hidden-file extension.
std::optional<SymbolLanguage> symbol_language_for_path(std::string_view path);

// The seven rows, in table order (typescript, tsx, javascript, rust, python, go, sql).
std::span<const SymbolLanguage> symbol_languages();

}  // namespace zelk::desktop::tree_sitter_cache
