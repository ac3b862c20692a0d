#pragma once
// Sizes and timing of the log exporter's batch processor.

#include <chrono>
#include <cstddef>

namespace zelk::core::observability {

struct BatchConfig {
  size_t max_queue_size = 2048;        // records waiting beyond this are dropped
  size_t max_export_batch_size = 512;  // records per export request
  std::chrono::milliseconds schedule_delay{5000};

  // OTEL_BLRP_MAX_QUEUE_SIZE, OTEL_BLRP_MAX_EXPORT_BATCH_SIZE, OTEL_BLRP_SCHEDULE_DELAY (ms);
  // an unset, unreadable or zero value keeps the default, and a batch never exceeds the queue.
  static BatchConfig from_environment();
};

}  // namespace zelk::core::observability
