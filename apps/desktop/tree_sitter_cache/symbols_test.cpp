/*
 * Checks the choice of a language by path and the extraction of names, from whole fixtures down to
 * single error messages. Most tests look up a language by a made-up path and then parse a short
 * text held in the test. Those that need their own query or budget call extract_symbols_with, and
 * the others go through the public entry point. Error texts are compared word for word, so a
 * change of wording in message() has to be made here too.
 */
#include "tree_sitter_cache/symbols.hpp"

#include <string>

#include <gtest/gtest.h>

namespace zelk::desktop::tree_sitter_cache {
namespace {

using Names = std::set<std::string>;

// Uses EXPECT and not ASSERT, since gtest's fatal checks need a function that returns void. After
// a failure it returns an empty set, and the caller's comparison may then fail as well.
Names extract_ok(std::string_view source, std::string_view path) {
  const auto lang = symbol_language_for_path(path);
  EXPECT_TRUE(lang.has_value()) << path;
  if (!lang) return {};
  auto r = extract_top_level_symbols(source, *lang);
  EXPECT_TRUE(r.has_value()) << path << ": " << (r ? "" : r.error().message());
  return r ? *r : Names{};
}

// The letter case of the extension doesn't matter, and only its last part counts, so x.d.ts is
// typescript. A trailing slash is ignored, a dot in a folder's name is not an extension, and
// neither is the leading dot of a bare .ts.
TEST(SymbolLanguage, ExtensionTable) {
  struct Case {
    std::string_view path;
    std::string_view language;  // empty: none
  };
  const Case cases[] = {
      {"Main.TS", "typescript"}, {"x.d.ts", "typescript"}, {"src/a.ts", "typescript"},
      {"a.tsx", "tsx"},          {"a.JSX", "javascript"},  {"a.mjs", "javascript"},
      {"a.cjs", "javascript"},   {"lib.rs", "rust"},       {"m.pyi", "python"},
      {"main.go", "go"},         {"db/schema.SQL", "sql"}, {"dir/a.ts/", "typescript"},
      {".ts", ""},               {"Makefile", ""},         {"notes.", ""},
      {"src/..", ""},            {"a.md", ""},             {"a.tsfoo", ""},
      {"", ""},                  {"dir.ts/file", ""},
  };
  for (const auto& c : cases) {
    const auto lang = symbol_language_for_path(c.path);
    // A missing language becomes an empty view, which matches the empty expectation in the table.
    EXPECT_EQ(lang ? lang->name : std::string_view{}, c.language) << c.path;
  }
}

// The sets also fix what must stay out: destructured names such as b and c, Python locals and
// class attributes, a Rust method that a trait only declares, and a JavaScript var. Nested
// functions and methods do count, as inner and open show.
TEST(SymbolExtraction, PerLanguageFixtures) {
  struct Case {
    std::string_view path;
    std::string_view source;
    Names names;
  };
  const Case cases[] = {
      {"a.ts",
       "export const A = 1;\n"
       "const { b, c } = obj;\n"
       "interface Shape { area(): number }\n"
       "type Id = string;\n"
       "class Box { open() { return 1; } }\n"
       "function outer() { function inner() {} }\n",
       {"A", "Box", "Id", "Shape", "inner", "open", "outer"}},
      {"a.tsx",
       "export function App() { return <div className=\"x\">hi</div>; }\n"
       "const Row = () => <span/>;\n",
       {"App", "Row"}},
      {"a.js",
       "export const api = {};\n"
       "class Store { get() {} }\n"
       "function helper() {}\n"
       "var legacy = 1;\n",
       {"Store", "api", "get", "helper"}},
      {"lib.rs",
       "pub fn run() {}\n"
       "struct Point { x: i32 }\n"
       "enum Color { Red }\n"
       "trait Draw { fn draw(&self); }\n"
       "impl Point { fn new() -> Self { Point { x: 0 } } }\n"
       "mod inner { const LIMIT: u8 = 3; }\n"
       "static NAME: &str = \"n\";\n",
       {"Color", "Draw", "LIMIT", "NAME", "Point", "inner", "new", "run"}},
      {"m.py",
       "TOP = 1\n"
       "def f():\n    local = 2\n    return local\n"
       "class K:\n    attr = 3\n    def method(self):\n        pass\n",
       {"K", "TOP", "f", "method"}},
      {"main.go",
       "package main\n"
       "type Server struct{}\n"
       "var Version = \"1\"\n"
       "const Max = 3\n"
       "func (s *Server) Start() {}\n"
       "func main() {}\n",
       {"Max", "Server", "Start", "Version", "main"}},
      {"schema.sql",
       "CREATE TABLE users (id INT);\n"
       "ALTER TABLE accounts ADD COLUMN name TEXT;\n",
       {"accounts"}},
      {"empty.ts", "", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(extract_ok(c.source, c.path), c.names) << c.path;
  }
}

TEST(SymbolExtraction, SizeLimitIsInclusive) {
  const auto ts = *symbol_language_for_path("a.ts");
  // The 12 bytes of the statement replace 12 spaces, so the text stays at exactly 1,000,000 bytes
  // and must still be accepted.
  std::string exact(MAX_SOURCE_BYTES, ' ');
  exact.replace(0, 12, "const a = 1;");
  auto ok = extract_top_level_symbols(exact, ts);
  ASSERT_TRUE(ok.has_value()) << ok.error().message();
  EXPECT_EQ(*ok, Names{"a"});

  // One byte more gives 1,000,001, the first size that is refused.
  exact.push_back(' ');
  auto big = extract_top_level_symbols(exact, ts);
  ASSERT_FALSE(big.has_value());
  EXPECT_EQ(big.error().kind, SymbolExtractError::Kind::TooLarge);
  EXPECT_EQ(big.error().message(), "source file too large (1000001 bytes, max 1000000)");
}

TEST(SymbolExtraction, ParseStopsWhenBudgetIsSpent) {
  const auto ts = *symbol_language_for_path("a.ts");
  // tree-sitter asks the progress callback only from time to time, so the text must be long enough
  // for it to be asked after the first microsecond.
  std::string source;
  while (source.size() < 300'000) source += "function f(a, b) { return [a, b, { c: a + b }]; }\n";
  auto r = extract_symbols_with(source, ts.grammar(), ts.query, 0);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, SymbolExtractError::Kind::Timeout);
  EXPECT_EQ(r.error().micros, 0u);
  // The message for the standard budget is built directly, as the parse above reports a budget of
  // 0.
  EXPECT_EQ(SymbolExtractError::timeout(PARSE_BUDGET_MICROS).message(),
            "parser timed out after 200000\u00b5s");
}

// The first query has a comment line before the faulty pattern, which shows that rows count from 0
// and that the fault is on row 1.
TEST(SymbolExtraction, QueryCompileErrorNamesRowAndKind) {
  const auto ts = *symbol_language_for_path("a.ts");
  struct Case {
    std::string_view query;
    std::string_view message;
  };
  const Case cases[] = {
      {"; comment\n(no_such_node) @name\n", "query compile failed: query compile at row 1: NodeType"},
      {"(function_declaration nope: (identifier) @name)", "query compile failed: query compile at row 0: Field"},
      {"(function_declaration", "query compile failed: query compile at row 0: Syntax"},
  };
  for (const auto& c : cases) {
    // The source has to parse well within the budget, because the query is compiled only after the
    // parse.
    auto r = extract_symbols_with("const a = 1;", ts.grammar(), c.query, PARSE_BUDGET_MICROS);
    ASSERT_FALSE(r.has_value()) << c.query;
    EXPECT_EQ(r.error().message(), c.message);
  }
  EXPECT_EQ(SymbolExtractError::language_not_assignable().message(), "language not assignable to parser");
}

// Neither capture is called name, so no filter applies and both the function and the class are
// collected.
TEST(SymbolExtraction, QueryWithoutNameCaptureCountsEveryCapture) {
  const auto ts = *symbol_language_for_path("a.ts");
  auto r = extract_symbols_with("function f() {}\nclass C {}\n", ts.grammar(),
                                "(function_declaration name: (identifier) @fn)\n"
                                "(class_declaration name: (type_identifier) @cls)\n",
                                PARSE_BUDGET_MICROS);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, (Names{"C", "f"}));
}

TEST(SymbolExtraction, EveryGrammarLoadsAndItsQueryCompiles) {
  for (const auto& lang : symbol_languages()) {
    // The query is compiled even for an empty source, so a query that doesn't fit its grammar
    // fails here without any fixture.
    auto r = extract_top_level_symbols("", lang);
    EXPECT_TRUE(r.has_value()) << lang.name << ": " << (r ? "" : r.error().message());
  }
}

}  // namespace
}  // namespace zelk::desktop::tree_sitter_cache
