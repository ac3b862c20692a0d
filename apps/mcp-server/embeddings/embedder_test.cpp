#include "embeddings/embedder.hpp"
#include "embeddings/ollama_embedder.hpp"
#include "embeddings/onnx_embedder.hpp"

#include "fixtures.hpp"

#include <gtest/gtest.h>
#include "ollama_stand_in.hpp"

#include <cmath>
#include <fstream>
#include <future>

namespace zelk::mcp {
namespace {

using testing::OllamaStandIn;
using testing::TempDir;

EmbeddingsConfig onnx(const std::string& model, const std::string& tokenizer) {
  return {"onnx", model, tokenizer, std::string(kDefaultOllamaUrl)};
}

std::string build_error(const EmbeddingsConfig& c) {
  auto e = embedder_from_config(c);
  return e ? std::string("ok") : e.error().report();
}

}  // namespace

TEST(EmbedderConstruction, ReportsMissingAndBrokenFiles) {
  TempDir dir;
  std::string tok = testing::tokenizer_json_path();
  std::string model = testing::model_path();
  std::ofstream(dir.file("garbage.onnx")) << "not a model";
  std::ofstream(dir.file("bad.json")) << "{nope";
  struct Case {
    EmbeddingsConfig config;
    std::string report;
  };
  const Case cases[] = {
      {onnx("", ""),
       "ONNX model not present at  — see docs/runbooks/mcp-offline.md for the acquisition runbook (sha256 + URL + "
       "install path)."},
      {onnx(model, dir.file("none.json")),
       "tokenizer.json not present at " + dir.file("none.json") + " — see docs/runbooks/mcp-offline.md."},
      {{"ONNX", model, tok, ""}, "unknown embeddings backend: ONNX"},
      {{" onnx", model, tok, ""}, "unknown embeddings backend:  onnx"},
  };
  for (const auto& c : cases) EXPECT_EQ(build_error(c.config), c.report);
  EXPECT_EQ(build_error(onnx(dir.file("garbage.onnx"), tok)).rfind("commit_from_file(" + dir.file("garbage.onnx") + "): ", 0), 0u);
  EXPECT_EQ(build_error(onnx(model, dir.file("bad.json"))).rfind("failed to load tokenizer at " + dir.file("bad.json") + ": ", 0), 0u);
  EXPECT_EQ(build_error({"ollama", "", "", "http://127.0.0.1:9"}), "ok");
}

TEST(OnnxEmbedder, MeanPooledUnitVectors) {
  auto e = embedder_from_config(onnx(testing::model_path(), testing::tokenizer_json_path()));
  ASSERT_TRUE(e) << e.error().report();
  auto cache = (*e)->embed_text("Cache");
  ASSERT_TRUE(cache) << cache.error();
  ASSERT_EQ(cache->size(), kEmbeddingDim);
  std::vector<float> one_hot(kEmbeddingDim, 0.0f);
  one_hot[6] = 1.0f;
  EXPECT_EQ(*cache, one_hot);

  auto two = (*e)->embed_text("the cache");
  ASSERT_TRUE(two);
  EXPECT_EQ((*two)[5], (*two)[6]);
  EXPECT_NEAR(std::sqrt(embedding_sum_of_squares(*two)), 1.0f, 1e-6f);

  // Only special tokens, whose rows are zero: the zero vector, left unscaled.
  auto empty = (*e)->embed_text("");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, std::vector<float>(kEmbeddingDim, 0.0f));

  // Concurrent callers both succeed.
  auto a = std::async(std::launch::async, [&] { return (*e)->embed_text("sqlite storage"); });
  auto b = std::async(std::launch::async, [&] { return (*e)->embed_text("network retry"); });
  EXPECT_TRUE(a.get());
  EXPECT_TRUE(b.get());
}

TEST(OnnxEmbedder, LongTextsAreEmbeddedFromTheirStart) {
  // The test tokenizer has no truncation: the model's 512 positions still bound the input.
  auto e = embedder_from_config(onnx(testing::model_path(), testing::tokenizer_json_path()));
  ASSERT_TRUE(e) << e.error().report();
  std::string text = "sqlite";
  for (int i = 0; i < 100000; ++i) text += " storage";
  auto long_one = (*e)->embed_text(text);
  ASSERT_TRUE(long_one) << long_one.error();
  std::string head = "sqlite";
  for (int i = 0; i < 509; ++i) head += " storage";
  EXPECT_EQ(*long_one, *(*e)->embed_text(head));
  // A cut never splits a character.
  EXPECT_EQ(cut_at_char_boundary("ab\xc3\xa9", 3), "ab");
  EXPECT_EQ(cut_at_char_boundary("ab\xc3\xa9", 4), "ab\xc3\xa9");
}

TEST(OnnxEmbedder, RejectsModelsOfAnotherShape) {
  auto wide = embedder_from_config(onnx(testing::model_path("tiny_bert_768.onnx"), testing::tokenizer_json_path()));
  ASSERT_TRUE(wide);
  EXPECT_EQ((*wide)->embed_text("cache").error(),
            "model last_hidden_state dim 2 is 768, expected 384 (this binary is built against all-MiniLM-L6-v2)");
  auto other = embedder_from_config(onnx(testing::model_path("tiny_bert_no_hidden.onnx"), testing::tokenizer_json_path()));
  ASSERT_TRUE(other);
  EXPECT_EQ((*other)->embed_text("cache").error(), "model output missing `last_hidden_state`");
}

TEST(EmbeddingMath, SumOfSquaresAndNormalisation) {
  std::vector<float> none;
  float empty = embedding_sum_of_squares(none);
  EXPECT_EQ(empty, 0.0f);
  EXPECT_TRUE(std::signbit(empty));
  std::vector<float> v{3.0f, 4.0f};
  EXPECT_EQ(embedding_sum_of_squares(v), 25.0f);
  normalize_in_place(v);
  EXPECT_EQ(v, (std::vector<float>{0.6f, 0.8f}));
  std::vector<float> strided{3.0f, 99.0f, 4.0f, 99.0f};
  EXPECT_EQ(embedding_sum_of_squares(strided.data(), 2, 2), 25.0f);
  std::vector<float> tiny{1e-9f, 0.0f};
  normalize_in_place(tiny);
  EXPECT_EQ(tiny[0], 1e-9f);
}

TEST(OllamaEmbedder, TalksToTheEmbeddingsApi) {
  OllamaStandIn ollama;
  OllamaEmbedder e(ollama.url() + "///", 500);
  ollama.reply(200, R"({"embedding":[1,"x",2.5,null]})");
  auto v = e.embed_text("hi \"there\"");
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(*v, (std::vector<float>{1.0f, 0.0f, 2.5f, 0.0f}));
  EXPECT_EQ(ollama.last_body(), R"({"model":"nomic-embed-text","prompt":"hi \"there\""})");
  EXPECT_EQ(ollama.last_type(), "application/json");

  struct Case {
    int status;
    std::string body;
    std::string error_prefix;
  };
  const Case cases[] = {
      {200, R"({"embedding":[]})", ""},
      {200, R"({"embedding":"x"})", "ollama response missing `embedding` array"},
      {200, R"([1,2])", "ollama response missing `embedding` array"},
      {200, "not json", "error decoding response body: "},
      {200, "{\"embedding\":[0" + [] { std::string z; for (int i = 0; i < 300000; ++i) z += ",0"; return z; }() + "]}",
       "error decoding response body: message holds more than 262144 JSON values"},
      {404, R"({"error":"model not found"})", "HTTP status client error (404 Not Found) for url (" + ollama.url() + "/api/embeddings)"},
      {503, "", "HTTP status server error (503 Service Unavailable)"},
  };
  for (const auto& c : cases) {
    ollama.reply(c.status, c.body);
    auto r = e.embed_text("q");
    if (c.error_prefix.empty()) {
      EXPECT_TRUE(r && r->empty());
    } else {
      ASSERT_FALSE(r) << c.body;
      EXPECT_EQ(r.error().rfind(c.error_prefix, 0), 0u) << r.error();
    }
  }
  ollama.reply(200, R"({"embedding":[1]})", std::chrono::milliseconds(1500));
  auto slow = e.embed_text("q");
  ASSERT_FALSE(slow);
  EXPECT_NE(slow.error().find("timed out"), std::string::npos) << slow.error();
}

TEST(OllamaEmbedder, KeepsCredentialsOutOfErrors) {
  const std::pair<std::string, std::string> urls[] = {
      {"http://user:secret@host:11434/x", "http://host:11434/x"},
      {"http://host:11434", "http://host:11434"},
      {"http://host/a@b", "http://host/a@b"},
      {"http://user:se/cret@host:11434/x", "http://host:11434/x"},
      {"http://user:se?cret@host", "http://host"},
      {"http://user:se#cr@et@host/p", "http://host/p"},
      {"http://user@host/p", "http://host/p"},
  };
  for (const auto& [url, shown] : urls) EXPECT_EQ(redact_url(url), shown) << url;
  OllamaEmbedder slashed("http://user:se/cret@127.0.0.1:9", 500);
  auto s = slashed.embed_text("q");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().find("cret"), std::string::npos) << s.error();
  OllamaEmbedder refused("http://user:secret@127.0.0.1:9", 500);
  auto r = refused.embed_text("q");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().find("secret"), std::string::npos) << r.error();
  EXPECT_NE(r.error().find("http://127.0.0.1:9/api/embeddings"), std::string::npos) << r.error();
  OllamaEmbedder relative("not a url", 500);
  EXPECT_FALSE(relative.embed_text("q"));
}

}  // namespace zelk::mcp
