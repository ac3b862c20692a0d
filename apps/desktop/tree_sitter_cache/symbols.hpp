#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "tree_sitter_cache/symbol_language.hpp"

namespace zelk::desktop::tree_sitter_cache {

inline constexpr size_t MAX_SOURCE_BYTES = 1'000'000;
inline constexpr uint64_t PARSE_BUDGET_MICROS = 200'000;

struct SymbolExtractError {
  enum class Kind { TooLarge, QueryCompile, LanguageNotAssignable, Timeout };
  Kind kind;
  size_t size = 0;          // TooLarge
  size_t max = 0;           // TooLarge
  std::string detail;       // QueryCompile
  uint64_t micros = 0;      // Timeout

  static SymbolExtractError too_large(size_t size, size_t max);
  static SymbolExtractError query_compile(std::string detail);
  static SymbolExtractError language_not_assignable();
  static SymbolExtractError timeout(uint64_t micros);

  std::string message() const;
};

// Distinct non-empty names that the language's symbol query captures.
std::expected<std::set<std::string>, SymbolExtractError> extract_top_level_symbols(
    std::string_view source, const SymbolLanguage& language);

// The same with an explicit query text and parse budget; the public entry point
// passes the language's query and PARSE_BUDGET_MICROS.
std::expected<std::set<std::string>, SymbolExtractError> extract_symbols_with(
    std::string_view source, const TSLanguage* grammar, std::string_view query_text,
    uint64_t budget_micros);

}  // namespace zelk::desktop::tree_sitter_cache
