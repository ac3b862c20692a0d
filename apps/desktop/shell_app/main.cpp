#include "shell_app/run.hpp"

#ifdef ZELK_MIMALLOC
#include <mimalloc.h>

#include <cstdlib>
#endif

int main() {
#ifdef ZELK_MIMALLOC
  // Pages freed go back to the system at once rather than after a delay that only a thread
  // calling the allocator again ever ends: the pool threads that ran start-up sit idle
  // with theirs otherwise. The command path frees no whole pages, so it pays nothing.
  if (!std::getenv("MIMALLOC_DECOMMIT_DELAY")) mi_option_set(mi_option_decommit_delay, 0);
#endif
  return zelk::desktop::run_desktop();
}
