#pragma once
// OTLP/gRPC log export as a sink of the core logger: events are queued on the emitting
// thread and sent in batches by a thread of the exporter's own. Finished spans go the
// same way to the collector's trace service. Failed exports are counted and their
// records dropped; nothing here blocks or stops the program.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "zelk/core/log.hpp"
#include "zelk/core/observability/batch_config.hpp"
#include "zelk/core/observability/otlp_endpoint.hpp"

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

class OtlpLogExporter final : public zelk::core::log::Sink {
 public:
  // Fails on a malformed endpoint or when the channel cannot be created; the collector
  // itself is only reached by the first export.
  static std::expected<std::shared_ptr<OtlpLogExporter>, std::string> start(ExporterOptions options);
  ~OtlpLogExporter() override;
  OtlpLogExporter(const OtlpLogExporter&) = delete;
  OtlpLogExporter& operator=(const OtlpLogExporter&) = delete;

  void consume(const zelk::core::log::Event& event) override;
  // Queues a finished span for the next export; never blocks.
  void export_span(FinishedSpan span);
  // Exports everything queued so far; false when that took longer than `timeout`.
  bool force_flush(std::chrono::milliseconds timeout);
  // Exports what is queued (bounded by the shutdown timeout) and stops the thread. Idempotent.
  void shutdown();
  ExporterStats stats() const;

  struct Impl;

 private:
  explicit OtlpLogExporter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zelk::core::observability
