// The npm-delivered native parts link and work: every grammar parses a line of
// its language, and ONNX Runtime creates an environment.
#include <gtest/gtest.h>
#include <onnxruntime_c_api.h>
#include <tree_sitter/api.h>
#include "zelk/tree_sitter_grammars.h"

#include <cstring>


// Runs each grammar through the same parser calls with a short valid sample, so a missing symbol
// fails at link time and an unusable grammar fails here.
TEST(NativeDeps, EveryGrammarParsesOneLine) {
  struct Case {
    const char* name;
    const TSLanguage* (*lang)();
    const char* source;
  };
  const Case cases[] = {
      {"typescript", tree_sitter_typescript, "export function f(a: number): number { return a; }"},
      {"tsx", tree_sitter_tsx, "const A = () => <div className=\"x\">hi</div>;"},
      {"javascript", tree_sitter_javascript, "function f(a) { return a + 1; }"},
      {"rust", tree_sitter_rust, "pub fn f(a: u32) -> u32 { a }"},
      {"python", tree_sitter_python, "def f(a):\n    return a\n"},
      {"go", tree_sitter_go, "package main\nfunc f(a int) int { return a }\n"},
      {"sql", tree_sitter_sql, "SELECT id FROM task WHERE status = 'running';"},
  };
  for (const auto& c : cases) {
    TSParser* parser = ts_parser_new();
    // Tree-sitter refuses a language whose ABI version it does not support, which catches a
    // grammar built for another runtime.
    ASSERT_TRUE(ts_parser_set_language(parser, c.lang())) << c.name;
    TSTree* tree = ts_parser_parse_string(parser, nullptr, c.source, static_cast<uint32_t>(std::strlen(c.source)));
    ASSERT_NE(tree, nullptr) << c.name;
    const TSNode root = ts_tree_root_node(tree);
    // A tree comes back even for text with syntax errors, so a non-null tree proves little; the
    // error flag covers the whole tree below the root.
    EXPECT_FALSE(ts_node_has_error(root)) << c.name << ": " << ts_node_string(root);
    EXPECT_GT(ts_node_child_count(root), 0u) << c.name;
    ts_tree_delete(tree);
    ts_parser_delete(parser);
  }
}

TEST(NativeDeps, OnnxRuntimeCreatesAnEnvironment) {
  // GetApi returns null when the loaded library does not support the API version of the header
  // used to build this test.
  const OrtApi* api = OrtGetApiBase()->GetApi(ORT_API_VERSION);
  ASSERT_NE(api, nullptr);
  OrtEnv* env = nullptr;
  OrtStatus* st = api->CreateEnv(ORT_LOGGING_LEVEL_ERROR, "zelk-test", &env);
  // A null status means success in this API.
  ASSERT_EQ(st, nullptr) << api->GetErrorMessage(st);
  api->ReleaseEnv(env);
}
