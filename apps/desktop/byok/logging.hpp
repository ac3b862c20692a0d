#pragma once

#include <string_view>

namespace zelk::desktop::byok {

enum class LogLevel { Debug, Info, Warn, Error };

// One log event under a dotted target ("zelk.telemetry", "zelk.byok",
// "zelk.mcp.supervisor"). Goes to whatever logging start-up installed; nothing
// is written when logging is off. Callers pass texts that hold no secret.
void log_event(LogLevel level, std::string_view target, std::string_view message);

}  // namespace zelk::desktop::byok
