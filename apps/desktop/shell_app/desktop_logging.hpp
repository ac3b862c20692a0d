#pragma once

namespace zelk::desktop {

// When ZELK_DESKTOP_TELEMETRY is exactly "1": JSON log lines on standard output under the
// default filter (info, debug for zelk targets). Otherwise nothing is installed and the
// desktop writes no log output.
void install_desktop_logging();

}  // namespace zelk::desktop
