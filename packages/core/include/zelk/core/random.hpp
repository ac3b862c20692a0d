#pragma once

#include <cstddef>

namespace zelk::core {

// Fills `out` with kernel randomness (getrandom). Aborts rather than hand out
// predictable bytes if the kernel ever refuses.
void fill_random(unsigned char* out, size_t n);

}  // namespace zelk::core
