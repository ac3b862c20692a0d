#include "shell_app/run.hpp"

#ifdef ZELK_MIMALLOC
#include <mimalloc.h>
#endif

int main() {
#ifdef ZELK_MIMALLOC
  // Freed memory goes back to the system at once: with the default delay it is handed
  // back only by later allocations, so a window sitting idle kept what start had freed.
  mi_option_set(mi_option_decommit_delay, 0);
#endif
  return zelk::desktop::run_desktop();
}
