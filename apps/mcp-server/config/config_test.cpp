/*
 * Checks how the configuration file is created, parsed, refused and located. Parsing cases start
 * mainly from one valid document, kValid, in which a small helper changes or drops a single line,
 * so the error that comes back belongs to that line. Cases about the disk go through
 * load_or_bootstrap_config in a temporary directory and read the file back to see whether it was
 * touched. Error wording and positions are compared literally, so changing either breaks these
 * tests.
 */
#include "config/config.hpp"

#include "fixtures.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace zelk::mcp {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The temporary stream closes at the end of the statement, so the text is on disk before the next
// call reads it. The parent directory must already exist.
void spit(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

const char* kValid = R"([server]
log_level = "info"
db_path = "/x/db.sqlite"

[embeddings]
backend = "onnx"
model_path = "/m.onnx"
tokenizer_path = "/t.json"
ollama_url = "http://127.0.0.1:11434"

[features]
search_decisions_local = false
)";

}  // namespace

TEST(McpConfig, BootstrapWritesTheTwelveLineDefaultOnce) {
  TempDir dir;
  std::string path = dir.path() + "/.zelk/mcp.toml";
  auto c = load_or_bootstrap_config(path);
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(*c, default_config());
  EXPECT_EQ(slurp(path),
            "[server]\nlog_level = \"info\"\ndb_path = \"~/.zelk/db.sqlite\"\n\n[embeddings]\nbackend = \"onnx\"\n"
            "model_path = \"\"\ntokenizer_path = \"\"\nollama_url = \"http://127.0.0.1:11434\"\n\n[features]\n"
            "search_decisions_local = true\n");
  // The written file reads back as the defaults, and a present file is never rewritten.
  spit(path, kValid);
  auto again = load_or_bootstrap_config(path);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->server.db_path, "/x/db.sqlite");
  EXPECT_FALSE(again->features.search_decisions_local);
  EXPECT_EQ(slurp(path), kValid);
  // No temporary file is left behind.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path() + "/.zelk")) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST(McpConfig, AcceptsAnyOrderExtrasAndArrays) {
  auto c = parse_config(R"(
extra = 5
[features]
search_decisions_local = true
unknown = "x"
[embeddings]
backend = "ollama"
model_path = ""
tokenizer_path = ""
ollama_url = "http://h:1"
[server]
db_path = "~/db"
log_level = "anything"
[other.table]
a = 1
)",
                        "mcp.toml");
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->embeddings.backend, "ollama");
  EXPECT_EQ(c->server.db_path, "~/db");

  // The array fills ServerConfig by position in declaration order, so "info" becomes log_level and
  // "/db" becomes db_path. The other two sections come as an inline table and a dotted key.
  auto arr = parse_config("server = [\"info\", \"/db\"]\nembeddings = {backend = \"onnx\", model_path = \"m\", "
                          "tokenizer_path = \"t\", ollama_url = \"u\"}\nfeatures.search_decisions_local = true\n",
                          "mcp.toml");
  ASSERT_TRUE(arr) << arr.error();
  EXPECT_EQ(arr->server.db_path, "/db");
  EXPECT_EQ(arr->embeddings.model_path, "m");
}

TEST(McpConfig, MappingErrorsUseTheReaderTexts) {
  struct Case {
    std::string text;
    std::string contains;
  };
  std::string valid = kValid;
  // The extra character removed is the newline, so no blank line stays behind. The line must occur
  // in kValid, since erase throws when find returns npos.
  auto without = [&](const std::string& line) {
    std::string t = valid;
    t.erase(t.find(line), line.size() + 1);
    return t;
  };
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string t = valid;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  // The two cases that put server first cut away the [server] table, because a key and a table of
  // the same name would be a duplicate definition instead of a type error. The array with one
  // element fails on its length, as ServerConfig needs 2.
  const Case cases[] = {
      {"", "missing field `server`"},
      {without("ollama_url = \"http://127.0.0.1:11434\""), "missing field `ollama_url`"},
      {replace("search_decisions_local = false", "search_decisions_local = \"yes\""),
       "invalid type: string, expected a boolean"},
      {replace("db_path = \"/x/db.sqlite\"", "db_path = 5"), "invalid type: integer `5`, expected a string"},
      {"server = 3\n" + valid.substr(valid.find("[embeddings]")), "invalid type: integer `3`, expected struct ServerConfig"},
      {"server = [\"info\"]\n" + valid.substr(valid.find("[embeddings]")),
       "invalid length 1, expected struct ServerConfig with 2 elements"},
      {"[server\n", "TOML parse error at line 1, column"},
  };
  for (const auto& c : cases) {
    auto r = parse_config(c.text, "mcp.toml");
    ASSERT_FALSE(r) << c.text;
    EXPECT_NE(r.error().find(c.contains), std::string::npos) << r.error();
  }
  auto typed = parse_config(replace("search_decisions_local = false", "search_decisions_local = \"yes\""), "mcp.toml");
  // The key takes 22 characters and " = " three more, so the value starts at column 26. Searching
  // with rfind from position 0 tests for a prefix.
  EXPECT_EQ(typed.error().rfind("TOML parse error at line 12, column 26", 0), 0u) << typed.error();
  EXPECT_NE(typed.error().find("12 | search_decisions_local = \u2026\n"), std::string::npos) << typed.error();
}

// The TOML reader of this platform misbehaves on U+FCC6..U+FEFE wherever they stand; such a
// file is refused before it is read, with the position, and the escaped form still works.
TEST(McpConfig, RefusesCharactersTheReaderCannotReadSafely) {
  std::string valid = kValid;
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string t = valid;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  struct Case {
    std::string text;
    const char* position;
    const char* code;
  };
  // The characters stand in a comment, a literal string, a basic string and a multi-line string,
  // and include both ends of the refused range. Columns count characters from 1: in the second
  // case ten characters, the quote and "/x/" come first, which gives column 15.
  const Case refused[] = {
      {"# \uFDF2\n" + valid, "line 1, column 3", "U+FDF2"},
      {replace("db_path = \"/x/db.sqlite\"", "db_path = '/x/\uFCC6.sqlite'"), "line 3, column 15", "U+FCC6"},
      {replace("ollama_url = \"http://127.0.0.1:11434\"", "ollama_url = \"\uFEFE\""), "line 9, column 15", "U+FEFE"},
      {replace("db_path = \"/x/db.sqlite\"", "db_path = \"\"\"\\\n\uFE70\"\"\""), "line 4, column 1", "U+FE70"},
  };
  for (const auto& c : refused) {
    auto r = parse_config(c.text, "mcp.toml");
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().rfind(std::string("TOML parse error at ") + c.position, 0), 0u) << r.error();
    EXPECT_NE(r.error().find(std::string("the character ") + c.code + " cannot be read safely"), std::string::npos)
        << r.error();
  }
  auto escaped = parse_config(replace("db_path = \"/x/db.sqlite\"", "db_path = \"/x/\\uFDF2\""), "mcp.toml");
  ASSERT_TRUE(escaped) << escaped.error();
  EXPECT_EQ(escaped->server.db_path, "/x/\uFDF2");
  // U+FCC5 and U+FEFF lie just outside the range on either side, so a check that is one too wide
  // fails here.
  auto neighbours = parse_config(replace("db_path = \"/x/db.sqlite\"", "db_path = \"\uFCC5\uFEFF\""), "mcp.toml");
  ASSERT_TRUE(neighbours) << neighbours.error();
  EXPECT_EQ(neighbours->server.db_path, "\uFCC5\uFEFF");
}

TEST(McpConfig, ErrorReportsNeverQuoteValues) {
  std::string valid = kValid;
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string t = valid;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  // The marker sits in a value followed by stray text, an unterminated string, a string with a
  // control character, a value of the wrong type, and a multi-line string whose error comes on a
  // later line. Syntax errors and mapping errors must both hide it, since a URL can carry a
  // password.
  const std::string cases[] = {
      replace("ollama_url = \"http://127.0.0.1:11434\"", "ollama_url = \"http://u:CANARY/pw@h\" x"),
      replace("ollama_url = \"http://127.0.0.1:11434\"", "ollama_url = \"http://u:CANARY/pw@h"),
      replace("ollama_url = \"http://127.0.0.1:11434\"", "ollama_url = 'CANARY\u0001'"),
      replace("search_decisions_local = false", "search_decisions_local = \"CANARY\""),
      replace("db_path = \"/x/db.sqlite\"", "db_path = \"\"\"\nCANARY\n\"\"\" 5"),
  };
  for (const auto& text : cases) {
    auto r = parse_config(text, "mcp.toml");
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().find("CANARY"), std::string::npos) << r.error();
  }
}

TEST(McpConfig, ReadFailuresAreErrorsNotOverwrites) {
  TempDir dir;
  // An empty file is present: no bootstrap, and it stays empty.
  std::string empty = dir.file("empty.toml");
  spit(empty, "");
  // The missing-field error shows that the empty text was parsed; a bootstrap would have returned
  // the defaults.
  EXPECT_EQ(load_or_bootstrap_config(empty).error(), "missing field `server`");
  EXPECT_EQ(slurp(empty), "");
  // A directory in place of the file.
  fs::create_directory(dir.file("mcp.toml"));
  EXPECT_EQ(load_or_bootstrap_config(dir.file("mcp.toml")).error(), "Is a directory (os error 21)");
  // A path through a regular file cannot be stat'ed: an error, nothing created.
  spit(dir.file("plain"), "x");
  auto through = load_or_bootstrap_config(dir.file("plain") + "/mcp.toml");
  EXPECT_EQ(through.error(), "Not a directory (os error 20)");
  // Invalid UTF-8.
  spit(dir.file("bad.toml"), "a = \"\xff\"\n");
  EXPECT_EQ(load_or_bootstrap_config(dir.file("bad.toml")).error(), "stream did not contain valid UTF-8");
}

TEST(McpConfig, PathComesFromHome) {
  const char* saved = std::getenv("HOME");
  // Copied at once, because setenv may invalidate the pointer getenv returned.
  std::string keep = saved ? saved : "";
  setenv("HOME", "/home/user", 1);
  EXPECT_EQ(config_path().value(), "/home/user/.zelk/mcp.toml");
  setenv("HOME", "", 1);  // empty: the password database decides
  auto fallback = config_path();
  ASSERT_TRUE(fallback);
  EXPECT_TRUE(fallback->ends_with("/.zelk/mcp.toml"));
  // An empty HOME used as it stands would give "/.zelk/mcp.toml", which passes the suffix check,
  // so that result is ruled out separately.
  EXPECT_NE(fallback->rfind("/.zelk", 0), 0u);
  setenv("HOME", keep.c_str(), 1);
}

}  // namespace zelk::mcp
