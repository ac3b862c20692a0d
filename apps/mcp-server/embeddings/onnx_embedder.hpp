#pragma once
#include "embeddings/embedder.hpp"
#include "embeddings/tokenizer/tokenizer.hpp"

#include <memory>
#include <mutex>

namespace zelk::mcp {

// The most positions the model has (all-MiniLM-L6-v2: 512): no input is longer, whatever
// the tokenizer file says.
inline constexpr size_t kMaxModelPositions = 512;
// Bytes of input text looked at: far more than 512 tokens ever take, so a longer text is
// embedded from its start without tokenising all of it.
inline constexpr size_t kMaxEmbedInputBytes = size_t{256} << 10;

// `text` cut to at most `max_bytes`, at a UTF-8 character boundary.
std::string_view cut_at_char_boundary(std::string_view text, size_t max_bytes);

// A local sentence-embedding model: mean pooling over the mask, unit length.
class OnnxEmbedder final : public Embedder {
 public:
  static std::expected<std::shared_ptr<OnnxEmbedder>, Error> load(const std::string& model_path,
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
