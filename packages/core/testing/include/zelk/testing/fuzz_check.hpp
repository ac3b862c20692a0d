#pragma once

#include <cstdlib>

namespace zelk::testing::fuzz {

// A fuzz target's property check: abort, so that libFuzzer keeps the input as a finding.
inline void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace zelk::testing::fuzz
