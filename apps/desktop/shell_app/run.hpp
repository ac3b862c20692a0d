#pragma once

namespace zelk::desktop {

// The desktop program: logging (only under ZELK_DESKTOP_TELEMETRY=1), the PATH extension,
// the air-gapped flag, the shell context on its own thread, the plugins in their order,
// then the window and its main loop on this (the main) thread until the window closes.
int run_desktop();

}  // namespace zelk::desktop
