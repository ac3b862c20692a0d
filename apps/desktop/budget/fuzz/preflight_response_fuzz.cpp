// The cloud service's budget verdict: any body is refused with a reason or read, and what
// is read, written as the command answers it, reads back as the same verdict. A body with a
// NUL or a repeated key is never read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "budget/preflight.hpp"
#include "zelk/testing/fuzz_check.hpp"
#include "zelk/testing/json_shape.hpp"

namespace {

using zelk::testing::fuzz::check;

bool same(const zelk::desktop::budget::PreflightResponse& a, const zelk::desktop::budget::PreflightResponse& b) {
  return a.verdict == b.verdict && a.projected_cost_cents == b.projected_cost_cents &&
         a.envelope_remaining_cents == b.envelope_remaining_cents && a.cohort_size == b.cohort_size &&
         a.cohort_kind == b.cohort_kind && a.override_token == b.override_token &&
         a.confirmation_token == b.confirmation_token && a.expires_at == b.expires_at && a.reason == b.reason &&
         a.warning == b.warning;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto verdict = zelk::desktop::budget::parse_preflight_response(body);
  if (!verdict) {
    check(!verdict.error().empty());
    return 0;
  }
  const auto shape = zelk::testing::json_shape(body);
  check(shape.json && !shape.repeated_key);
  const auto again = zelk::desktop::budget::parse_preflight_response(verdict->to_json().dump());
  check(again && same(*again, *verdict));
  return 0;
}
