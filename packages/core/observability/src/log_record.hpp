#pragma once
// A logged event as the exporter queues it, and its OTLP form.

#include <cstdint>
#include <string>
#include <vector>

#include <optional>

#include "opentelemetry/proto/collector/logs/v1/logs_service.pb.h"
#include "opentelemetry/proto/collector/trace/v1/trace_service.pb.h"
#include "zelk/core/observability/otlp_log_exporter.hpp"
#include "zelk/core/log.hpp"

namespace zelk::core::observability {

struct QueuedRecord {
  zelk::core::log::Level level;
  std::string target;
  std::string message;
  zelk::core::log::Fields fields;
  int64_t time_unix_nano;
  std::optional<zelk::core::trace::SpanContext> span;
};

QueuedRecord queued_record(const zelk::core::log::Event& event);

// One request: the resource (service.name), one scope, the records in order.
opentelemetry::proto::collector::logs::v1::ExportLogsServiceRequest export_request(
    const std::string& service_name, const std::vector<QueuedRecord>& records);

// The same for finished spans.
opentelemetry::proto::collector::trace::v1::ExportTraceServiceRequest span_export_request(
    const std::string& service_name, const std::vector<FinishedSpan>& spans);

}  // namespace zelk::core::observability
