#pragma once
// Ranking of decision-search hits on the cosine path.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zelk::mcp::tools {

struct DecisionHit {
  std::string decision_id;
  float distance;
  std::string summary;
  std::string kind;
  int64_t created_at;
};

// 1 - cosine similarity over the first n values (n = the shorter length), clamped to [-1, 1];
// 1.0 when n is 0 or a norm is 0.
float cosine_distance(std::span<const float> query, std::span<const float> row);

// Stable ascending sort by the IEEE total order of the distances.
void order_search_hits(std::vector<DecisionHit>& hits);

// Little-endian float32 bytes and back.
std::vector<uint8_t> embedding_bytes(std::span<const float> v);
std::vector<float> embedding_floats(std::span<const uint8_t> bytes);
void embedding_floats_into(std::span<const uint8_t> bytes, std::vector<float>& out);

}  // namespace zelk::mcp::tools
