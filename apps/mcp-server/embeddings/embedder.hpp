#pragma once
// The embedding backend: a local ONNX sentence model or an Ollama server.
#include "config/config.hpp"
#include "error.hpp"

#include <cstddef>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::mcp {

inline constexpr size_t kEmbeddingDim = 384;

class Embedder {
 public:
  enum class Kind { Onnx, Ollama };
  virtual ~Embedder() = default;
  virtual Kind kind() const = 0;
  virtual std::expected<std::vector<float>, std::string> embed_text(std::string_view text) const = 0;
};

std::expected<std::shared_ptr<Embedder>, Error> embedder_from_config(const EmbeddingsConfig& config);

// Sum of x*x over a (possibly strided) view, in index order from -0.0, single precision.
float embedding_sum_of_squares(const float* data, size_t count, size_t stride = 1);
inline float embedding_sum_of_squares(std::span<const float> v) { return embedding_sum_of_squares(v.data(), v.size()); }

// Divides by the length when it is above 1e-8.
void normalize_in_place(std::span<float> v);

// "failed to load tokenizer at {path}: {cause}"
Error tokenizer_load_error(std::string_view path, std::string cause);

// The URL with any user:password@ removed, for error texts and logs.
std::string redact_url(std::string_view url);

}  // namespace zelk::mcp
