#pragma once
// The server's logging: the shared JSON-line logger on standard error, with the
// server's default filter and its library targets.
#include <string>
#include <string_view>

#include "zelk/core/log.hpp"

namespace zelk::mcp::log {

using namespace zelk::core::log;

// Name of the environment variable that holds the filter directives.
inline constexpr const char* kFilterVar = "ZELK_LOG";

// Targets of the libraries whose records are routed into our log.
inline constexpr const char* kSqlTarget = "zelk.mcp.sqlite";
inline constexpr const char* kOrtTarget = "zelk.mcp.ort";

Filter default_filter();

// Reads the filter variable and installs logging on standard error. Safe to call once.
void init_logging();

// The complete output line (without the trailing line feed): timestamp, level, fields.
inline std::string format_line(Level level, std::string_view message, const Fields& fields) {
  return zelk::core::log::format_line(level, "", message, fields, false);
}

}  // namespace zelk::mcp::log
