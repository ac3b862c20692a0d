// The exporter module's entry point; everything else in the module stays hidden.
#include <exception>

#include "zelk/core/observability/exporter_module.hpp"
#include "zelk/core/observability/otlp_log_exporter.hpp"

namespace obs = zelk::core::observability;

extern "C" __attribute__((visibility("default"))) bool zelk_otlp_exporter_start_v1(
    const obs::ExporterOptions& options, std::shared_ptr<obs::LogExporter>& out, std::string& error) noexcept {
  try {
    auto started = obs::OtlpLogExporter::start(options);
    if (!started) {
      error = started.error();
      return false;
    }
    out = std::move(*started);
    return true;
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "the exporter failed to start";
  }
  return false;
}

// The loader casts the symbol to this type.
static_assert(std::is_same_v<decltype(&zelk_otlp_exporter_start_v1), obs::StartExporterFn>);
