/*
 * Gathers the exporter's endpoint and batch limits from the environment, while the service name
 * comes from the caller.
 */
#include "zelk/core/observability/log_exporter.hpp"

namespace zelk::core::observability {

ExporterOptions ExporterOptions::from_environment(std::string service_name) {
  ExporterOptions options;
  options.endpoint = otlp_endpoint_from_environment();
  options.batch = BatchConfig::from_environment();
  options.service_name = std::move(service_name);
  return options;
}

}  // namespace zelk::core::observability
