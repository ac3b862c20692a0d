#pragma once
// A logged event as the exporter queues it, and its OTLP form.

#include <cstdint>
#include <string>
#include <vector>

#include "opentelemetry/proto/collector/logs/v1/logs_service.pb.h"
#include "zelk/core/log.hpp"

namespace zelk::core::observability {

struct QueuedRecord {
  zelk::core::log::Level level;
  std::string target;
  std::string message;
  zelk::core::log::Fields fields;
  int64_t time_unix_nano;
};

QueuedRecord queued_record(const zelk::core::log::Event& event);

// One request: the resource (service.name), one scope, the records in order.
opentelemetry::proto::collector::logs::v1::ExportLogsServiceRequest export_request(
    const std::string& service_name, const std::vector<QueuedRecord>& records);

}  // namespace zelk::core::observability
