#pragma once

namespace zelk::desktop {

// When ZELK_DESKTOP_TELEMETRY is exactly "1": JSON log lines on standard output, filtered by
// ZELK_LOG when all of it parses, else by the default (info, debug for zelk targets).
// Otherwise nothing is installed and the desktop writes no log output.
void install_desktop_logging();

}  // namespace zelk::desktop
