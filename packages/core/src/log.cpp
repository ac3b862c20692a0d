/*
 * Filters log events and delivers them as JSON lines to a file descriptor and as Event objects to
 * registered sinks. One process-wide state holds the output, filter and sinks; emit copies what it
 * needs under a shared lock, then writes and calls the sinks after releasing it. Capture redirects
 * the output to a pipe for its lifetime, so that tests can read the lines back, and then restores
 * the earlier output and filter.
 */
#include "zelk/core/log.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <mutex>
#include <shared_mutex>

namespace zelk::core::log {
namespace {

// mutex guards output, filter and sinks. write_mutex only keeps whole lines apart, so a slow write
// does not block a change of filter.
struct State {
  std::shared_mutex mutex;
  Output output;
  Filter filter;
  std::vector<std::shared_ptr<Sink>> sinks;
  std::mutex write_mutex;
};

// The one process-wide logging installation.
State& state() {
  static State s;
  return s;
}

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


std::string timestamp_now() {
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  std::time_t secs = static_cast<std::time_t>(us / 1'000'000);
  long frac = static_cast<long>(us % 1'000'000);
  // Times before 1970 leave a negative remainder: -1 microsecond gives secs 0 and frac -1,
  // corrected to secs -1 and frac 999999.
  if (frac < 0) {
    frac += 1'000'000;
    --secs;
  }
  std::tm tm{};
  gmtime_r(&secs, &tm);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec, frac);
}

void write_all(int fd, const std::string& text) {
  const char* p = text.data();
  size_t left = text.size();
  // write may take only part of the text, so the loop goes on from where it stopped and retries
  // after a signal.
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a line that cannot be written is dropped
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace

const char* level_name(Level level) {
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

// Reads comma-separated directives: "info,net=debug" gives Info for the empty target and Debug for
// "net". A bare word that is no level is a target enabled from Trace up. One malformed piece
// rejects the whole text, while empty text gives an empty filter, which enables nothing.
std::optional<Filter> parse_filter(std::string_view text) {
  Filter out;
  size_t start = 0;
  // Start may equal the size, after a trailing comma or for empty text; that yields an empty
  // piece, which is skipped.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string_view piece = trim(text.substr(start, comma - start));
    start = comma + 1;
    if (piece.empty()) continue;
    const size_t eq = piece.find('=');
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
    const std::string_view target = trim(piece.substr(0, eq));
    const auto lvl = parse_level(trim(piece.substr(eq + 1)));
    if (!lvl || !valid_target(target)) return std::nullopt;
    out.push_back({std::string(target), *lvl});
  }
  return out;
}

// The longest directive that is a prefix of the target wins, and among equals the later one. With
// "info,net=warn", an Info event for "net.http" is refused and one for "db" passes. The prefix is
// plain text, so "net" also covers "network".
bool enabled(const Filter& filter, Level level, std::string_view target) {
  const Directive* best = nullptr;
  for (const auto& d : filter) {
    if (!target.starts_with(d.target)) continue;
    if (!best || d.target.size() >= best->target.size()) best = &d;
  }
  if (!best || best->level == Level::Off) return false;
  return level >= best->level;
}

// Leaves the sinks as they are. The descriptor is only stored, not owned, so the caller must keep
// it open while it is installed.
void install(Output output, Filter filter) {
  State& s = state();
  std::unique_lock lock(s.mutex);
  s.output = output;
  s.filter = std::move(filter);
}

void uninstall() {
  State& s = state();
  std::unique_lock lock(s.mutex);
  s.output = Output{};
  s.filter.clear();
  s.sinks.clear();
}

void add_sink(std::shared_ptr<Sink> sink) {
  if (!sink) return;
  State& s = state();
  std::unique_lock lock(s.mutex);
  s.sinks.push_back(std::move(sink));
}

// An emit that has already copied the list may still deliver to this sink after the call returns;
// its shared_ptr keeps the sink alive until then.
void remove_sink(const Sink* sink) {
  State& s = state();
  std::unique_lock lock(s.mutex);
  std::erase_if(s.sinks, [sink](const std::shared_ptr<Sink>& p) { return p.get() == sink; });
}

Output installed_output() {
  State& s = state();
  std::shared_lock lock(s.mutex);
  return s.output;
}

Filter installed_filter() {
  State& s = state();
  std::shared_lock lock(s.mutex);
  return s.filter;
}

void set_filter(Filter filter) {
  State& s = state();
  std::unique_lock lock(s.mutex);
  s.filter = std::move(filter);
}

bool enabled(Level level, std::string_view target) {
  State& s = state();
  std::shared_lock lock(s.mutex);
  return (s.output.fd >= 0 || !s.sinks.empty()) && enabled(s.filter, level, target);
}

std::string format_line(Level level, std::string_view target, std::string_view message, const Fields& fields,
                        bool with_target) {
  // The ordered type keeps insertion order, so each line begins with the timestamp and level.
  nlohmann::ordered_json line = nlohmann::ordered_json::object();
  line["timestamp"] = timestamp_now();
  line["level"] = level_name(level);
  if (with_target) line["target"] = std::string(target);
  nlohmann::ordered_json f = nlohmann::ordered_json::object();
  f["message"] = std::string(message);
  if (fields.is_object()) {
    // A field named "message" replaces the text set above.
    for (auto it = fields.begin(); it != fields.end(); ++it) f[it.key()] = it.value();
  }
  line["fields"] = std::move(f);
  return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void emit(Level level, std::string_view target, std::string_view message, Fields fields) {
  State& s = state();
  Output out;
  std::vector<std::shared_ptr<Sink>> sinks;
  {
    std::shared_lock lock(s.mutex);
    if ((s.output.fd < 0 && s.sinks.empty()) || !enabled(s.filter, level, target)) return;
    out = s.output;
    // Calling the sinks from a copy, without the lock, lets consume add or remove sinks without
    // deadlock.
    sinks = s.sinks;
  }
  if (out.fd >= 0) {
    std::string text = format_line(level, target, message, fields, out.with_target);
    text.push_back('\n');
    std::lock_guard lock(s.write_mutex);
    write_all(out.fd, text);
  }
  if (sinks.empty()) return;
  const int64_t now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
  // All sinks get the same event and time. They run in turn on the calling thread, so a slow one
  // delays the caller.
  const Event event{level, target, message, fields, now_ns, trace::current()};
  for (const auto& sink : sinks) sink->consume(event);
}

// Saves the current output and filter before replacing them. Sinks stay registered and receive
// events of every level while the capture lives.
Capture::Capture() : previous_output_(installed_output()), previous_filter_(installed_filter()) {
  int fds[2];
  // Non-blocking, so that drain stops at an empty pipe instead of waiting for more.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    read_fd_ = fds[0];
    write_fd_ = fds[1];
    // Large enough for a test's worth of lines without blocking the writer.
    ::fcntl(write_fd_, F_SETPIPE_SZ, 1 << 20);
  }
  // The empty target is a prefix of every target, so everything is let through.
  install(Output{write_fd_, true}, Filter{{"", Level::Trace}});
}

// Restores before closing, so new events are not sent to a closed descriptor. Nested captures must
// end in reverse order, as each puts back what it found.
Capture::~Capture() {
  install(previous_output_, std::move(previous_filter_));
  if (read_fd_ >= 0) ::close(read_fd_);
  if (write_fd_ >= 0) ::close(write_fd_);
}

// Appends to buffer_ and removes nothing, so lines gives everything since construction on each
// call.
void Capture::drain() const {
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(read_fd_, buf, sizeof buf);
    if (n <= 0) break;
    buffer_.append(buf, static_cast<size_t>(n));
  }
}

std::vector<std::string> Capture::lines() const {
  drain();
  std::vector<std::string> out;
  size_t start = 0;
  while (start < buffer_.size()) {
    const size_t nl = buffer_.find('\n', start);
    // An unfinished last line stays in buffer_ for a later call.
    if (nl == std::string::npos) break;
    out.push_back(buffer_.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

bool Capture::contains(std::string_view needle) const { return count(needle) > 0; }

// Counts lines, not occurrences, and searches the raw JSON, so a quote in the needle must be
// written escaped.
size_t Capture::count(std::string_view needle) const {
  size_t n = 0;
  for (const auto& l : lines()) n += l.find(needle) != std::string::npos;
  return n;
}

std::vector<nlohmann::json> Capture::events() const {
  std::vector<nlohmann::json> out;
  for (const auto& l : lines()) {
    // With exceptions off, a line that is not JSON comes back as discarded and is skipped.
    auto j = nlohmann::json::parse(l, nullptr, false);
    if (!j.is_discarded()) out.push_back(std::move(j));
  }
  return out;
}

// Searches only the decoded message, so text in the target or other fields does not count and
// quotes need no escaping.
size_t Capture::count_message(std::string_view needle) const {
  size_t n = 0;
  const nlohmann::json::json_pointer message("/fields/message");
  for (const auto& e : events()) {
    if (!e.contains(message) || !e[message].is_string()) continue;
    n += e[message].get_ref<const std::string&>().find(needle) != std::string::npos;
  }
  return n;
}

}  // namespace zelk::core::log
