#pragma once
#include "embeddings/embedder.hpp"

namespace zelk::mcp {

// Asks an Ollama server's embeddings API; the vector is used as the server sends it.
class OllamaEmbedder final : public Embedder {
 public:
  static constexpr const char* kModel = "nomic-embed-text";
  explicit OllamaEmbedder(std::string base_url, long timeout_ms = 10'000)
      : base_url_(std::move(base_url)), timeout_ms_(timeout_ms) {}
  Kind kind() const override { return Kind::Ollama; }
  std::expected<std::vector<float>, std::string> embed_text(std::string_view text) const override;

  // base_url without trailing slashes + "/api/embeddings"
  std::string endpoint() const;

 private:
  std::string base_url_;
  long timeout_ms_;
};

}  // namespace zelk::mcp
