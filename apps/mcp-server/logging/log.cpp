#include "logging/log.hpp"

#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>

namespace zelk::mcp::log {
namespace {

void sqlite_log_callback(void*, int code, const char* msg) {
  // Errors reach the caller as result codes too, so they are only diagnostics here;
  // notices and warnings have no other way out.
  const int primary = code & 0xff;
  Level level = Level::Debug;
  if (primary == SQLITE_NOTICE) level = Level::Info;
  else if (primary == SQLITE_WARNING) level = Level::Warn;
  emit(level, kSqlTarget, msg ? msg : "", Fields{{"code", code}});
}

}  // namespace

Filter default_filter() {
  return {{"", Level::Info}, {kSqlTarget, Level::Warn}, {kOrtTarget, Level::Warn}};
}

void init_logging() {
  Filter filter = default_filter();
  if (const char* raw = std::getenv(kFilterVar)) {
    if (auto parsed = parse_filter(raw)) filter = std::move(*parsed);
  }
  install(Output{STDERR_FILENO, false}, std::move(filter));
  // SQLite's own diagnostics go through our filter and output; this must precede its initialisation.
  sqlite3_config(SQLITE_CONFIG_LOG, sqlite_log_callback, nullptr);
}

}  // namespace zelk::mcp::log
