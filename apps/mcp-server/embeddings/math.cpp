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
  std::string_view authority = url.substr(start, end - start);
  // A password may hold '/', '?' or '#' unescaped, which end the authority early: when it
  // looks like user information (a ':' or an '@'), everything up to the last '@' goes.
  // A path with an '@' after a port is cut too; only a shown text loses detail.
  if (authority.find_first_of(":@") == std::string_view::npos) return std::string(url);
  size_t at = url.rfind('@');
  if (at == std::string_view::npos || at < start) return std::string(url);
  return std::string(url.substr(0, start)) + std::string(url.substr(at + 1));
}

}  // namespace zelk::mcp
