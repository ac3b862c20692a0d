#pragma once
// Process-wide structured logging: one JSON object per line on a file descriptor,
// plus any number of sinks (the desktop's log exporter) that see the same events.
// Nothing is written until a program installs an output, so a library call made
// while logging is off never touches stdout (a protocol stream in the runner).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "zelk/core/trace.hpp"

namespace zelk::core::log {

enum class Level { Trace = 0, Debug, Info, Warn, Error, Off };

struct Directive {
  std::string target;  // empty: every target
  Level level;
};

using Filter = std::vector<Directive>;

// "TRACE", "DEBUG", "INFO", "WARN", "ERROR" ("OFF" for Off).
const char* level_name(Level level);
using Fields = nlohmann::ordered_json;

// "info,zelk=debug": comma-separated levels and target=level pairs; nullopt when
// any directive fails to parse.
std::optional<Filter> parse_filter(std::string_view text);
// The longest matching target prefix decides.
bool enabled(const Filter& filter, Level level, std::string_view target);

struct Output {
  int fd = -1;                // where lines go
  bool with_target = false;   // add a "target" member to each line
};

// One event that passed the filter, as a sink receives it. The views live for the call only.
struct Event {
  Level level;
  std::string_view target;
  std::string_view message;
  const Fields& fields;
  int64_t time_unix_nano;
  const trace::SpanContext* span = nullptr;  // the emitting thread's span, if any
};

// A further receiver of every event that passes the filter, beside the line output.
// Called on the emitting thread, so it must neither block nor log.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void consume(const Event& event) = 0;
};

// Installs (or replaces) the process's output and filter; sinks stay as they are.
void install(Output output, Filter filter);
// Back to writing nothing: no output, no filter, no sinks.
void uninstall();
// Adds a sink (kept alive until removed); the installed filter applies to it.
void add_sink(std::shared_ptr<Sink> sink);
void remove_sink(const Sink* sink);
// What is installed now.
Output installed_output();
Filter installed_filter();
// Replaces the installed filter only.
void set_filter(Filter filter);
bool enabled(Level level, std::string_view target);

// {"timestamp", "level", ["target",] "fields": {"message", ...fields}}, without the line feed.
std::string format_line(Level level, std::string_view target, std::string_view message, const Fields& fields,
                        bool with_target);

void emit(Level level, std::string_view target, std::string_view message, Fields fields = Fields::object());

inline void trace(std::string_view target, std::string_view message, Fields fields = Fields::object()) {
  emit(Level::Trace, target, message, std::move(fields));
}
inline void debug(std::string_view target, std::string_view message, Fields fields = Fields::object()) {
  emit(Level::Debug, target, message, std::move(fields));
}
inline void info(std::string_view target, std::string_view message, Fields fields = Fields::object()) {
  emit(Level::Info, target, message, std::move(fields));
}
inline void warn(std::string_view target, std::string_view message, Fields fields = Fields::object()) {
  emit(Level::Warn, target, message, std::move(fields));
}
inline void error(std::string_view target, std::string_view message, Fields fields = Fields::object()) {
  emit(Level::Error, target, message, std::move(fields));
}

// Test helper: keeps every line emitted while it lives (at trace level), restores
// whatever was installed before.
class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  std::vector<std::string> lines() const;
  bool contains(std::string_view needle) const;
  size_t count(std::string_view needle) const;
  // Each line parsed: {"timestamp", "level", "target", "fields": {"message", ...}}.
  std::vector<nlohmann::json> events() const;
  // Events whose message contains `needle`.
  size_t count_message(std::string_view needle) const;

 private:
  int read_fd_ = -1;
  int write_fd_ = -1;
  Output previous_output_;
  Filter previous_filter_;
  mutable std::string buffer_;
  void drain() const;
};

}  // namespace zelk::core::log
