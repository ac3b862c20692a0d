#pragma once
// Trace context of the current thread: the span its log events belong to. Spans
// themselves are exported by the desktop's observability library; this part is
// shared so the core logger can tag events without knowing about export.

#include <array>
#include <cstdint>

namespace zelk::core::trace {

struct SpanContext {
  std::array<uint8_t, 16> trace_id{};
  std::array<uint8_t, 8> span_id{};

  bool operator==(const SpanContext&) const = default;
};

// A new trace with its root span, both ids random and non-zero.
SpanContext new_root();

// The context set on this thread, or nullptr.
const SpanContext* current();

// Makes `context` this thread's current one until destroyed; nests.
class ScopedContext {
 public:
  explicit ScopedContext(const SpanContext& context);
  ~ScopedContext();
  ScopedContext(const ScopedContext&) = delete;
  ScopedContext& operator=(const ScopedContext&) = delete;

 private:
  SpanContext context_;
  const SpanContext* previous_;
};

}  // namespace zelk::core::trace
