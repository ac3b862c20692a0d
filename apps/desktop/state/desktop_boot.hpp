#pragma once

#include <expected>
#include <memory>

#include "state/boot.hpp"

namespace zelk::desktop {

// The one start-up of AppState shared by zelk-desktop and zelk-ipc-runner: the
// agent registry (or the sandbox mock under ZELK_SANDBOX_MODE=1), the database
// with its migrations, and the telemetry handle. Neither the window nor the MCP
// sidecar is started here. Part of zelk_desktop_lib (it wires every subsystem).
std::expected<std::shared_ptr<AppState>, BootError> boot_desktop_state(std::shared_ptr<EventSink> events,
                                                                       BootOptions overrides = {});

}  // namespace zelk::desktop
