#include "embeddings/embedder.hpp"
#include "zelk/core/utf8.hpp"

#include <fmt/format.h>

#include <cmath>

namespace zelk::mcp {

float embedding_sum_of_squares(const float* data, size_t count, size_t stride) {
  volatile float sum = -0.0f;  // volatile: keep one rounded add per element, no contraction
  for (size_t i = 0; i < count; ++i) {
    float x = data[i * stride];
    float sq = x * x;
    sum = sum + sq;
  }
  return sum;
}

void normalize_in_place(std::span<float> v) {
  float norm = std::sqrt(embedding_sum_of_squares(v));
  if (norm > 1e-8f)
    for (float& x : v) x /= norm;
}

Error tokenizer_load_error(std::string_view path, std::string cause) {
  return Error::of(fmt::format("failed to load tokenizer at {}: {}", core::utf8::lossy(path), cause));
}

std::string redact_url(std::string_view url) {
  size_t scheme = url.find("://");
  size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
  size_t end = url.find_first_of("/?#", start);
  if (end == std::string_view::npos) end = url.size();
  size_t at = url.substr(start, end - start).rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, start)) + std::string(url.substr(start + at + 1));
}

}  // namespace zelk::mcp
