#pragma once
// Process-wide structured logging: one JSON object per line on standard error.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::mcp::log {

enum class Level { Trace = 0, Debug, Info, Warn, Error, Off };

struct Directive {
  std::string target;  // empty: every target
  Level level;
};

using Filter = std::vector<Directive>;

// Name of the environment variable that holds the filter directives.
inline constexpr const char* kFilterVar = "ZELK_LOG";

// Targets of the libraries whose records are routed into our log.
inline constexpr const char* kSqlTarget = "zelk.mcp.sqlite";
inline constexpr const char* kOrtTarget = "zelk.mcp.ort";

Filter default_filter();
// nullopt when any directive fails to parse.
std::optional<Filter> parse_filter(std::string_view text);
bool enabled(const Filter& filter, Level level, std::string_view target);

// Reads the filter variable and installs the global filter. Safe to call once.
void init_logging();
// Replaces the installed filter (tests).
void set_filter(Filter filter);
bool enabled(Level level, std::string_view target);

using Fields = nlohmann::ordered_json;

// The complete output line (without the trailing line feed).
std::string format_line(Level level, std::string_view message, const Fields& fields);

void emit(Level level, std::string_view target, std::string_view message, Fields fields = Fields::object());

inline void info(std::string_view target, std::string_view message, Fields fields = Fields::object()) {
  emit(Level::Info, target, message, std::move(fields));
}
inline void warn(std::string_view target, std::string_view message, Fields fields = Fields::object()) {
  emit(Level::Warn, target, message, std::move(fields));
}
inline void error(std::string_view target, std::string_view message, Fields fields = Fields::object()) {
  emit(Level::Error, target, message, std::move(fields));
}
inline void debug(std::string_view target, std::string_view message, Fields fields = Fields::object()) {
  emit(Level::Debug, target, message, std::move(fields));
}

}  // namespace zelk::mcp::log
