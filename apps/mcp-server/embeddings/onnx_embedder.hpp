#pragma once
#include "embeddings/embedder.hpp"
#include "embeddings/tokenizer/tokenizer.hpp"

#include <memory>
#include <mutex>

namespace zelk::mcp {

// A local sentence-embedding model: mean pooling over the mask, unit length.
class OnnxEmbedder final : public Embedder {
 public:
  static std::expected<std::shared_ptr<OnnxEmbedder>, Failure> load(const std::string& model_path,
                                                                    const std::string& tokenizer_path);
  ~OnnxEmbedder() override;
  Kind kind() const override { return Kind::Onnx; }
  std::expected<std::vector<float>, std::string> embed_text(std::string_view text) const override;

  struct Session;
  OnnxEmbedder(tok::Tokenizer tokenizer, std::string model_path, std::unique_ptr<Session> session);

 private:
  tok::Tokenizer tokenizer_;
  std::string model_path_;
  mutable std::mutex session_mutex_;
  mutable bool poisoned_ = false;
  std::unique_ptr<Session> session_;
};

}  // namespace zelk::mcp
