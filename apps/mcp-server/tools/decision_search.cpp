/*
 * Computes cosine distances between a query and stored embeddings, and ranks the results. A scan
 * builds one CosineQuery, passes each distance to TopHits::offer and finishes with take_sorted.
 * Ordering goes through total_order_key, because a NaN compared with < would break the strict
 * ordering that the heap and sort algorithms rely on.
 */
#include "tools/decision_search.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace zelk::mcp::tools {

// For q = (1, 0) and r = (3, 4), dot is 3 and norms is 1 * 5, so c is 0.6 and the distance 0.4.
float cosine_distance(std::span<const float> q, std::span<const float> r) {
  const size_t n = std::min(q.size(), r.size());
  float dot = 0.0f, qq = 0.0f, rr = 0.0f;
  for (size_t i = 0; i < n; ++i) {
    dot += q[i] * r[i];
    qq += q[i] * q[i];
    rr += r[i] * r[i];
  }
  const float norms = std::sqrt(qq) * std::sqrt(rr);
  if (n == 0 || norms == 0.0f) return 1.0f;
  float c = dot / norms;
  if (c < -1.0f) c = -1.0f;  // comparisons leave a NaN as it is
  if (c > 1.0f) c = 1.0f;
  return 1.0f - c;
}

// Keeps a view of the query, not a copy: the caller's floats must outlive this object.
CosineQuery::CosineQuery(std::span<const float> query) : query_(query) {
  float qq = 0.0f;
  for (float x : query) qq += x * x;
  norm_ = std::sqrt(qq);
}

// norm_ covers the whole query while dot and rr cover the shared prefix, hence the need for equal
// lengths.
float CosineQuery::distance(std::span<const float> r) const {
  const size_t n = std::min(query_.size(), r.size());
  const float* q = query_.data();
  float dot = 0.0f, rr = 0.0f;
  for (size_t i = 0; i < n; ++i) {
    dot += q[i] * r[i];
    rr += r[i] * r[i];
  }
  const float norms = norm_ * std::sqrt(rr);
  if (n == 0 || norms == 0.0f) return 1.0f;
  float c = dot / norms;
  if (c < -1.0f) c = -1.0f;  // comparisons leave a NaN as it is
  if (c > 1.0f) c = 1.0f;
  return 1.0f - c;
}

// Reads size() * 4 bytes with no length to check against, so the caller compares the blob's length
// first.
float CosineQuery::distance_of_bytes(const uint8_t* r) const {
  const size_t n = query_.size();
  const float* q = query_.data();
  float dot = 0.0f, rr = 0.0f;
  for (size_t i = 0; i < n; ++i) {
    float x;
    if constexpr (std::endian::native == std::endian::little) {
      // memcpy, since the bytes need not be aligned for a float.
      std::memcpy(&x, r + i * 4, 4);
    } else {
      uint32_t bits = 0;
      for (int b = 0; b < 4; ++b) bits |= static_cast<uint32_t>(r[i * 4 + static_cast<size_t>(b)]) << (8 * b);
      x = std::bit_cast<float>(bits);
    }
    dot += q[i] * x;
    rr += x * x;
  }
  const float norms = norm_ * std::sqrt(rr);
  if (n == 0 || norms == 0.0f) return 1.0f;
  float c = dot / norms;
  if (c < -1.0f) c = -1.0f;
  if (c > 1.0f) c = 1.0f;
  return 1.0f - c;
}

int32_t total_order_key(float f) {
  auto bits = static_cast<int32_t>(std::bit_cast<uint32_t>(f));
  // Among negative floats larger bits mean a smaller value, so flipping the low 31 bits reverses
  // them: -0.0f becomes -1, just below the 0 of +0.0f.
  return bits < 0 ? bits ^ 0x7fffffff : bits;
}

bool TopHits::before(const Scored& a, const Scored& b) {
  const int32_t ka = total_order_key(a.distance), kb = total_order_key(b.distance);
  if (ka != kb) return ka < kb;
  return a.tie != b.tie ? a.tie < b.tie : a.row < b.row;
}

void TopHits::offer(float distance, int64_t row, int64_t tie) {
  if (limit_ == 0) return;
  Scored s{distance, row, tie};
  if (heap_.size() < limit_) {
    heap_.push_back(s);
    std::push_heap(heap_.begin(), heap_.end(), before);
  } else if (before(s, heap_.front())) {
    // Moves the worst hit to the back, where it is overwritten. With limit 2 and 0.1 and 0.4 held,
    // 0.3 replaces 0.4, while 0.5 would be dropped.
    std::pop_heap(heap_.begin(), heap_.end(), before);
    heap_.back() = s;
    std::push_heap(heap_.begin(), heap_.end(), before);
  }
}

std::vector<TopHits::Scored> TopHits::take_sorted() {
  std::sort_heap(heap_.begin(), heap_.end(), before);
  return std::move(heap_);
}

void order_search_hits(std::vector<DecisionHit>& hits) {
  // Equal distances keep their order: sorted by (key, position). std::stable_sort would do the
  // same, but its buffer is deprecated in libstdc++ 12 and clang warns about it.
  std::vector<std::pair<int32_t, size_t>> order;
  order.reserve(hits.size());
  for (size_t i = 0; i < hits.size(); ++i) order.emplace_back(total_order_key(hits[i].distance), i);
  std::sort(order.begin(), order.end());
  std::vector<DecisionHit> sorted;
  sorted.reserve(hits.size());
  for (const auto& [key, i] : order) sorted.push_back(std::move(hits[i]));
  hits = std::move(sorted);
}

std::vector<uint8_t> embedding_bytes(std::span<const float> v) {
  std::vector<uint8_t> out(v.size() * 4);
  for (size_t i = 0; i < v.size(); ++i) {
    uint32_t bits = std::bit_cast<uint32_t>(v[i]);
    // Shifts fix the byte order on any host: 1.0f (0x3F800000) is stored as 00 00 80 3F.
    for (int b = 0; b < 4; ++b) out[i * 4 + static_cast<size_t>(b)] = static_cast<uint8_t>(bits >> (8 * b));
  }
  return out;
}

std::vector<float> embedding_floats(std::span<const uint8_t> bytes) {
  std::vector<float> out;
  embedding_floats_into(bytes, out);
  return out;
}

void embedding_floats_into(std::span<const uint8_t> bytes, std::vector<float>& out) {
  // Rounds down, so 10 bytes give 2 floats and the last 2 bytes are ignored.
  out.resize(bytes.size() / 4);
  if constexpr (std::endian::native == std::endian::little) {
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return;
  }
  for (size_t i = 0; i < out.size(); ++i) {
    uint32_t bits = 0;
    for (int b = 0; b < 4; ++b) bits |= static_cast<uint32_t>(bytes[i * 4 + static_cast<size_t>(b)]) << (8 * b);
    out[i] = std::bit_cast<float>(bits);
  }
}

}  // namespace zelk::mcp::tools
