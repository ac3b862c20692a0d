#include "logging/log.hpp"

#include <fmt/format.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <shared_mutex>

namespace zelk::mcp::log {
namespace {

std::shared_mutex g_filter_mutex;
Filter g_filter = default_filter();
std::mutex g_write_mutex;

std::optional<Level> parse_level(std::string_view text) {
  std::string lower;
  for (char c : text) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (lower == "trace") return Level::Trace;
  if (lower == "debug") return Level::Debug;
  if (lower == "info") return Level::Info;
  if (lower == "warn" || lower == "warning") return Level::Warn;
  if (lower == "error") return Level::Error;
  if (lower == "off") return Level::Off;
  return std::nullopt;
}

bool valid_target(std::string_view t) {
  if (t.empty()) return false;
  return std::all_of(t.begin(), t.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == ':' || c == '-';
  });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

const char* level_text(Level level) {
  switch (level) {
    case Level::Trace: return "TRACE";
    case Level::Debug: return "DEBUG";
    case Level::Info: return "INFO";
    case Level::Warn: return "WARN";
    case Level::Error: return "ERROR";
    case Level::Off: break;
  }
  return "OFF";
}

std::string timestamp_now() {
  auto now = std::chrono::system_clock::now();
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(us / 1'000'000);
  long frac = static_cast<long>(us % 1'000'000);
  if (frac < 0) {
    frac += 1'000'000;
    --secs;
  }
  std::tm tm{};
  gmtime_r(&secs, &tm);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec, frac);
}

void sqlite_log_callback(void*, int code, const char* msg) {
  // Errors reach the caller as result codes too, so they are only diagnostics here;
  // notices and warnings have no other way out.
  int primary = code & 0xff;
  Level level = Level::Debug;
  if (primary == SQLITE_NOTICE) level = Level::Info;
  else if (primary == SQLITE_WARNING) level = Level::Warn;
  emit(level, kSqlTarget, msg ? msg : "", Fields{{"code", code}});
}

}  // namespace

Filter default_filter() {
  return {{"", Level::Info}, {kSqlTarget, Level::Warn}, {kOrtTarget, Level::Warn}};
}

std::optional<Filter> parse_filter(std::string_view text) {
  Filter out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    std::string_view piece = trim(text.substr(start, comma - start));
    start = comma + 1;
    if (piece.empty()) continue;
    size_t eq = piece.find('=');
    if (eq == std::string_view::npos) {
      if (auto lvl = parse_level(piece)) {
        out.push_back({"", *lvl});
      } else if (valid_target(piece)) {
        out.push_back({std::string(piece), Level::Trace});
      } else {
        return std::nullopt;
      }
      continue;
    }
    std::string_view target = trim(piece.substr(0, eq));
    auto lvl = parse_level(trim(piece.substr(eq + 1)));
    if (!lvl || !valid_target(target)) return std::nullopt;
    out.push_back({std::string(target), *lvl});
  }
  return out;
}

bool enabled(const Filter& filter, Level level, std::string_view target) {
  const Directive* best = nullptr;
  for (const auto& d : filter) {
    if (!target.starts_with(d.target)) continue;
    if (!best || d.target.size() >= best->target.size()) best = &d;
  }
  if (!best || best->level == Level::Off) return false;
  return level >= best->level;
}

void init_logging() {
  Filter filter = default_filter();
  if (const char* raw = std::getenv(kFilterVar)) {
    if (auto parsed = parse_filter(raw)) filter = std::move(*parsed);
  }
  set_filter(std::move(filter));
  // SQLite's own diagnostics go through our filter and output; this must precede its initialisation.
  sqlite3_config(SQLITE_CONFIG_LOG, sqlite_log_callback, nullptr);
}

void set_filter(Filter filter) {
  std::unique_lock lock(g_filter_mutex);
  g_filter = std::move(filter);
}

bool enabled(Level level, std::string_view target) {
  std::shared_lock lock(g_filter_mutex);
  return enabled(g_filter, level, target);
}

std::string format_line(Level level, std::string_view message, const Fields& fields) {
  nlohmann::ordered_json line = nlohmann::ordered_json::object();
  line["timestamp"] = timestamp_now();
  line["level"] = level_text(level);
  nlohmann::ordered_json f = nlohmann::ordered_json::object();
  f["message"] = std::string(message);
  if (fields.is_object()) {
    for (auto it = fields.begin(); it != fields.end(); ++it) f[it.key()] = it.value();
  }
  line["fields"] = std::move(f);
  return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void emit(Level level, std::string_view target, std::string_view message, Fields fields) {
  if (!enabled(level, target)) return;
  std::string text = format_line(level, message, fields);
  text.push_back('\n');
  std::lock_guard lock(g_write_mutex);
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a line that cannot be written is dropped
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace zelk::mcp::log
