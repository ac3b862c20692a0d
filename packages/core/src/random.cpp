#include "zelk/core/random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>

namespace zelk::core {

void fill_random(unsigned char* out, size_t n) {
  size_t done = 0;
  while (done < n) {
    const ssize_t got = getrandom(out + done, n - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      // getrandom cannot fail on supported kernels once the pool is ready.
      std::abort();
    }
    done += static_cast<size_t>(got);
  }
}

}  // namespace zelk::core
