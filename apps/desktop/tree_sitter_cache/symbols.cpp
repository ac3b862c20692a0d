/*
 * Turns a source text into the set of names that a tree-sitter query captures in it. The outer
 * function only adds the language's grammar, its query and the standard budget; the inner one
 * checks the size, sets up the parser, parses, compiles the query and collects matches, in that
 * order. Each of the first four steps can end the call with its own error kind, so a bad query
 * shows only once the parse has succeeded. The parser's two callbacks get their state through void
 * pointers to locals of that call.
 */
#include "tree_sitter_cache/symbols.hpp"

#include "zelk/core/utf8.hpp"

#include <chrono>
#include <memory>
#include <optional>

#include <fmt/format.h>
#include <tree_sitter/api.h>

namespace zelk::desktop::tree_sitter_cache {
namespace {

// The tree-sitter objects come from a C library and must be freed by its own functions; with these
// deleters every early return below frees what was made so far.
struct ParserDeleter {
  void operator()(TSParser* p) const { ts_parser_delete(p); }
};
struct TreeDeleter {
  void operator()(TSTree* t) const { ts_tree_delete(t); }
};
struct QueryDeleter {
  void operator()(TSQuery* q) const { ts_query_delete(q); }
};
struct CursorDeleter {
  void operator()(TSQueryCursor* c) const { ts_query_cursor_delete(c); }
};

// Holds a view, not a copy, so the caller's text must stay in place while the parse runs.
struct ReadState {
  std::string_view source;
};

// Hands over all the rest of the text at once: with 10 bytes and byte_index 4 it returns a pointer
// to the fifth byte and a count of 6. A count of 0 tells tree-sitter that the input has ended. The
// narrowing cast loses nothing, because the size limit is checked before parsing.
const char* read_chunk(void* payload, uint32_t byte_index, TSPoint, uint32_t* bytes_read) {
  const auto* st = static_cast<const ReadState*>(payload);
  if (byte_index >= st->source.size()) {
    *bytes_read = 0;
    return "";
  }
  *bytes_read = static_cast<uint32_t>(st->source.size() - byte_index);
  return st->source.data() + byte_index;
}

struct ProgressState {
  std::chrono::steady_clock::time_point start;
  uint64_t budget_micros;
};

// Called by tree-sitter now and then during a parse; returning true cancels it, and the parse then
// yields a null tree.
bool over_budget(TSParseState* state) {
  const auto* st = static_cast<const ProgressState*>(state->payload);
  const auto now = std::chrono::steady_clock::now();
  // A negative difference would turn into a huge unsigned number below and cancel the parse at
  // once.
  if (now < st->start) return false;
  const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - st->start).count();
  // Strictly greater, so a budget of 0 still lets the parse run until one whole microsecond has
  // passed.
  return static_cast<uint64_t>(elapsed) > st->budget_micros;
}

std::string_view query_error_name(TSQueryError e) {
  switch (e) {
    case TSQueryErrorSyntax: return "Syntax";
    case TSQueryErrorNodeType: return "NodeType";
    case TSQueryErrorField: return "Field";
    case TSQueryErrorCapture: return "Capture";
    case TSQueryErrorStructure: return "Structure";
    case TSQueryErrorLanguage: return "Language";
    case TSQueryErrorNone: break;
  }
  return "Syntax";
}

}  // namespace

// The factories fill just the fields that message() prints for their kind; the others keep their
// defaults.
SymbolExtractError SymbolExtractError::too_large(size_t size, size_t max) {
  SymbolExtractError e{Kind::TooLarge};
  e.size = size;
  e.max = max;
  return e;
}
SymbolExtractError SymbolExtractError::query_compile(std::string detail) {
  SymbolExtractError e{Kind::QueryCompile};
  e.detail = std::move(detail);
  return e;
}
SymbolExtractError SymbolExtractError::language_not_assignable() {
  return SymbolExtractError{Kind::LanguageNotAssignable};
}
SymbolExtractError SymbolExtractError::timeout(uint64_t micros) {
  SymbolExtractError e{Kind::Timeout};
  e.micros = micros;
  return e;
}

std::string SymbolExtractError::message() const {
  switch (kind) {
    case Kind::TooLarge: return fmt::format("source file too large ({} bytes, max {})", size, max);
    case Kind::QueryCompile: return fmt::format("query compile failed: {}", detail);
    case Kind::LanguageNotAssignable: return "language not assignable to parser";
    case Kind::Timeout: return fmt::format("parser timed out after {}\u00b5s", micros);
  }
  return {};
}

std::expected<std::set<std::string>, SymbolExtractError> extract_top_level_symbols(
    std::string_view source, const SymbolLanguage& language) {
  return extract_symbols_with(source, language.grammar(), language.query, PARSE_BUDGET_MICROS);
}

std::expected<std::set<std::string>, SymbolExtractError> extract_symbols_with(
    std::string_view source, const TSLanguage* grammar, std::string_view query_text,
    uint64_t budget_micros) {
  if (source.size() > MAX_SOURCE_BYTES) {
    return std::unexpected(SymbolExtractError::too_large(source.size(), MAX_SOURCE_BYTES));
  }

  std::unique_ptr<TSParser, ParserDeleter> parser(ts_parser_new());
  // tree-sitter refuses a grammar whose ABI version it doesn't support, which gives the same error
  // as a null grammar.
  if (grammar == nullptr || !ts_parser_set_language(parser.get(), grammar)) {
    return std::unexpected(SymbolExtractError::language_not_assignable());
  }

  ReadState read_state{source};
  ProgressState progress{std::chrono::steady_clock::now(), budget_micros};
  const TSInput input{&read_state, &read_chunk, TSInputEncodingUTF8, nullptr};
  const TSParseOptions options{&progress, &over_budget};
  std::unique_ptr<TSTree, TreeDeleter> tree(
      ts_parser_parse_with_options(parser.get(), nullptr, input, options));
  // A language is set by now, so a null tree means that the progress callback cancelled the parse.
  if (!tree) return std::unexpected(SymbolExtractError::timeout(budget_micros));

  uint32_t error_offset = 0;
  TSQueryError error_type = TSQueryErrorNone;
  std::unique_ptr<TSQuery, QueryDeleter> query(
      ts_query_new(grammar, query_text.data(), static_cast<uint32_t>(query_text.size()),
                   &error_offset, &error_type));
  if (!query) {
    // Rows count from 0: an error offset just past the first newline gives row 1.
    size_t row = 0;
    for (size_t i = 0; i < error_offset && i < query_text.size(); ++i) {
      if (query_text[i] == '\n') ++row;
    }
    return std::unexpected(SymbolExtractError::query_compile(
        fmt::format("query compile at row {}: {}", row, query_error_name(error_type))));
  }

  // Without a `name` capture every capture counts.
  std::optional<uint32_t> name_index;
  const uint32_t capture_count = ts_query_capture_count(query.get());
  // Capture ids run from 0 without gaps, so the loop index can be compared with a capture's index
  // later.
  for (uint32_t i = 0; i < capture_count; ++i) {
    uint32_t len = 0;
    const char* cname = ts_query_capture_name_for_id(query.get(), i, &len);
    if (std::string_view(cname, len) == "name") {
      name_index = i;
      break;
    }
  }

  std::unique_ptr<TSQueryCursor, CursorDeleter> cursor(ts_query_cursor_new());
  ts_query_cursor_exec(cursor.get(), query.get(), ts_tree_root_node(tree.get()));
  std::set<std::string> names;
  TSQueryMatch match;
  while (ts_query_cursor_next_match(cursor.get(), &match)) {
    for (uint16_t c = 0; c < match.capture_count; ++c) {
      const TSQueryCapture& cap = match.captures[c];
      if (name_index && cap.index != *name_index) continue;
      const uint32_t start = ts_node_start_byte(cap.node);
      const uint32_t end = ts_node_end_byte(cap.node);
      // Error recovery can insert nodes of zero width, which have no text to record.
      if (end <= start || end > source.size()) continue;
      const std::string_view text = source.substr(start, end - start);
      // The source as a whole isn't checked for UTF-8, so each name is checked by itself and a
      // broken one is left out.
      if (!core::utf8::is_valid(text)) continue;
      // Copies the text, so the result doesn't depend on the source, and the set merges repeated
      // names.
      names.emplace(text);
    }
  }
  return names;
}

}  // namespace zelk::desktop::tree_sitter_cache
