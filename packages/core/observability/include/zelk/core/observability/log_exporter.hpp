#pragma once
// What the program sees of the OTLP/gRPC log export: a sink of the core logger that also
// takes finished spans. The implementation (with gRPC, protobuf and abseil) lives in a
// module of its own, opened only when export is switched on (exporter_module.hpp).

#include <chrono>
#include <cstdint>
#include <string>

#include "zelk/core/log.hpp"
#include "zelk/core/observability/batch_config.hpp"
#include "zelk/core/observability/otlp_endpoint.hpp"
#include "zelk/core/trace.hpp"

namespace zelk::core::observability {

struct ExporterOptions {
  std::string endpoint{kDefaultOtlpEndpoint};
  BatchConfig batch;
  std::string service_name;  // the resource's service.name
  std::chrono::milliseconds export_timeout{10000};
  // How long shutdown waits for the last batches before it cancels the export in flight.
  std::chrono::milliseconds shutdown_timeout{5000};

  // Endpoint and batch settings from the OTEL_* variables.
  static ExporterOptions from_environment(std::string service_name);
};

// A span as it ended: times in nanoseconds since the Unix epoch.
struct FinishedSpan {
  std::string name;
  zelk::core::trace::SpanContext context;
  int64_t start_unix_nano = 0;
  int64_t end_unix_nano = 0;
  zelk::core::log::Fields attributes = zelk::core::log::Fields::object();
};

struct ExporterStats {
  uint64_t exported_records = 0;
  uint64_t dropped_queue_full = 0;      // the queue was full when the event came
  uint64_t dropped_export_failed = 0;   // their export request failed
  uint64_t failed_exports = 0;          // export requests that failed
  uint64_t exported_spans = 0;
  uint64_t dropped_spans = 0;           // queue full, or their export failed
};

// Events are queued on the emitting thread and sent in batches by a thread of the
// exporter's own; finished spans go the same way to the collector's trace service. Failed
// exports are counted and their records dropped; nothing here blocks or stops the program.
// Every call goes through the virtual table, so a program that loads the implementation at
// run time needs none of its symbols at link time.
class LogExporter : public zelk::core::log::Sink {
 public:
  // Queues a finished span for the next export; never blocks.
  virtual void export_span(FinishedSpan span) = 0;
  // Exports everything queued so far; false when that took longer than `timeout`.
  virtual bool force_flush(std::chrono::milliseconds timeout) = 0;
  // Exports what is queued (bounded by the shutdown timeout) and stops the thread. Idempotent.
  virtual void shutdown() = 0;
  virtual ExporterStats stats() const = 0;
};

}  // namespace zelk::core::observability
