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

// The same distance against one query for many rows, its norm computed once. Rows must
// be as long as the query.
class CosineQuery {
 public:
  explicit CosineQuery(std::span<const float> query);
  float distance(std::span<const float> row) const;
  // The same for a row stored as little-endian float32 bytes (4 per value), read in place.
  float distance_of_bytes(const uint8_t* row) const;
  size_t size() const { return query_.size(); }

 private:
  std::span<const float> query_;
  float norm_;
};

// The IEEE total order of 32-bit floats as a signed integer key (-NaN first, +NaN last).
int32_t total_order_key(float f);

// The `limit` best of a stream of scored rows, in a bounded heap: ascending distance in
// the total order, ties by (tie, row) ascending: the order in which the database lists a
// project's decisions (creation time, then row id), whatever order they were offered in.
class TopHits {
 public:
  struct Scored {
    float distance;
    int64_t row;  // the caller's handle of the row
    int64_t tie;  // compared before `row` among equal distances
  };
  explicit TopHits(size_t limit) : limit_(limit) {}
  void offer(float distance, int64_t row, int64_t tie = 0);
  // Best first; empties the heap.
  std::vector<Scored> take_sorted();

 private:
  static bool before(const Scored& a, const Scored& b);
  size_t limit_;
  std::vector<Scored> heap_;  // max-heap by `before`: the worst kept on top
};

// Stable ascending sort by the IEEE total order of the distances.
void order_search_hits(std::vector<DecisionHit>& hits);

// Little-endian float32 bytes and back.
std::vector<uint8_t> embedding_bytes(std::span<const float> v);
std::vector<float> embedding_floats(std::span<const uint8_t> bytes);
void embedding_floats_into(std::span<const uint8_t> bytes, std::vector<float>& out);

}  // namespace zelk::mcp::tools
