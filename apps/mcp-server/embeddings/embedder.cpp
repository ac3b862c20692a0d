/*
 * Chooses the embedding backend by its configured name and returns it behind the common interface;
 * an unknown name is an error.
 */
#include "embeddings/embedder.hpp"

#include "embeddings/ollama_embedder.hpp"
#include "embeddings/onnx_embedder.hpp"

#include <fmt/format.h>

namespace zelk::mcp {

std::expected<std::shared_ptr<Embedder>, Error> embedder_from_config(const EmbeddingsConfig& config) {
  if (config.backend == "ollama") return std::make_shared<OllamaEmbedder>(config.ollama_url);
  if (config.backend == "onnx") {
    auto onnx = OnnxEmbedder::load(config.model_path, config.tokenizer_path);
    // Loading the model or tokenizer can fail, and that error is passed on unchanged.
    if (!onnx) return std::unexpected(std::move(onnx.error()));
    return std::shared_ptr<Embedder>(std::move(*onnx));
  }
  return std::unexpected(Error::of(fmt::format("unknown embeddings backend: {}", config.backend)));
}

}  // namespace zelk::mcp
