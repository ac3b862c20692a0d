#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "zelk/core/log.hpp"
#include "zelk/core/observability/exporter_module.hpp"
#include "zelk/core/trace.hpp"

namespace zelk::desktop {

// What start-up installed. Dropping it removes the log exporter from the logger and
// flushes and stops it; the JSON lines stay.
class DesktopLogging {
 public:
  DesktopLogging() = default;
  explicit DesktopLogging(std::shared_ptr<zelk::core::observability::LogExporter> exporter);
  ~DesktopLogging();
  DesktopLogging(DesktopLogging&&) noexcept = default;
  DesktopLogging& operator=(DesktopLogging&&) noexcept;
  DesktopLogging(const DesktopLogging&) = delete;
  DesktopLogging& operator=(const DesktopLogging&) = delete;

  bool exporting() const { return exporter_ != nullptr; }

  // Hands a finished span to the exporter (when there is one); never blocks.
  void record_span(std::string name, const zelk::core::trace::SpanContext& context, int64_t start_unix_nano,
                   int64_t end_unix_nano, zelk::core::log::Fields attributes) const;

 private:
  void stop();
  std::shared_ptr<zelk::core::observability::LogExporter> exporter_;
};

// When ZELK_DESKTOP_TELEMETRY is exactly "1": JSON log lines on standard output plus OTLP/gRPC
// export to OTEL_EXPORTER_OTLP_ENDPOINT, filtered by ZELK_LOG when all of it parses, else by the
// default (info, debug for zelk targets). The exporter comes from `exporter_module`, opened only
// then. An exporter that cannot be set up (the module included) is reported on `err` and the
// lines go on alone. Otherwise nothing is installed, nothing is loaded and the desktop writes no
// log output.
DesktopLogging install_desktop_logging(
    std::FILE* err = stderr,
    const std::filesystem::path& exporter_module = zelk::core::observability::exporter_module_beside_program());

}  // namespace zelk::desktop
