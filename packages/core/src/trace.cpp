/*
 * Makes random root span contexts and keeps a per-thread pointer to the active one. A scope saves
 * the pointer it finds and puts it back when destroyed, so nested scopes must end in reverse
 * order, on their own thread.
 */
#include "zelk/core/trace.hpp"

#include <algorithm>

#include "zelk/core/random.hpp"

namespace zelk::core::trace {
namespace {

thread_local const SpanContext* t_current = nullptr;

template <size_t N>
void fill_non_zero(std::array<uint8_t, N>& ids) {
  // All-zero ids are invalid in the trace protocol.
  do {
    fill_random(ids.data(), ids.size());
  } while (std::ranges::all_of(ids, [](uint8_t b) { return b == 0; }));
}

}  // namespace

SpanContext new_root() {
  SpanContext c;
  fill_non_zero(c.trace_id);
  fill_non_zero(c.span_id);
  return c;
}

// Null on a thread with no open scope.
const SpanContext* current() { return t_current; }

ScopedContext::ScopedContext(const SpanContext& context) : context_(context), previous_(t_current) {
  t_current = &context_;
}

ScopedContext::~ScopedContext() { t_current = previous_; }

}  // namespace zelk::core::trace
