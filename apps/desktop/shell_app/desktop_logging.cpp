/*
 * Sets up the desktop's logging and owns the exporter that log records and spans go to.
 * install_desktop_logging turns on stdout logging and tries to start an exporter; the
 * DesktopLogging it returns detaches and shuts that exporter down when stopped or destroyed. An
 * empty object stands for no exporter, and its methods then do nothing.
 */
#include "shell_app/desktop_logging.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "zelk/core/log.hpp"
#include "zelk/core/observability/exporter_module.hpp"

namespace zelk::desktop {

DesktopLogging::DesktopLogging(std::shared_ptr<zelk::core::observability::LogExporter> exporter)
    : exporter_(std::move(exporter)) {}

DesktopLogging::~DesktopLogging() { stop(); }

DesktopLogging& DesktopLogging::operator=(DesktopLogging&& other) noexcept {
  // Without this check a self-move would shut down the exporter it is meant to keep.
  if (this != &other) {
    stop();
    exporter_ = std::move(other.exporter_);
  }
  return *this;
}

void DesktopLogging::record_span(std::string name, const zelk::core::trace::SpanContext& context,
                                 int64_t start_unix_nano, int64_t end_unix_nano,
                                 zelk::core::log::Fields attributes) const {
  if (!exporter_) return;
  exporter_->export_span({std::move(name), context, start_unix_nano, end_unix_nano, std::move(attributes)});
}

void DesktopLogging::stop() {
  if (!exporter_) return;
  // Detached from the log before shutdown, so new records are not routed to an exporter that is
  // closing. The reset afterwards makes a repeated stop, including the destructor's, do nothing.
  zelk::core::log::remove_sink(exporter_.get());
  exporter_->shutdown();
  exporter_.reset();
}

DesktopLogging install_desktop_logging(std::FILE* err, const std::filesystem::path& exporter_module) {
  namespace log = zelk::core::log;
  namespace obs = zelk::core::observability;
  const char* flag = std::getenv("ZELK_DESKTOP_TELEMETRY");
  // Any value other than exactly "1", such as "true", leaves logging uninstalled.
  if (!flag || std::string_view(flag) != "1") return {};
  auto filter = log::parse_filter("info,zelk=debug");
  // A value with any unreadable directive is ignored as a whole, not half applied.
  if (const char* raw = std::getenv("ZELK_LOG")) {
    if (auto parsed = log::parse_filter(raw)) filter = std::move(parsed);
  }
  // Installed before the exporter starts, so stdout logging stays in place if that fails.
  log::install(log::Output{STDOUT_FILENO, true}, std::move(*filter));

  auto exporter =
      obs::start_exporter_module(exporter_module, obs::ExporterOptions::from_environment("zelk-desktop"));
  if (!exporter) {
    std::fprintf(err, "observability init failed (OTLP unreachable, falling back to stdout): %s\n",
                 exporter.error().c_str());
    std::fflush(err);
    return {};
  }
  // Registered before the move below empties the local pointer.
  log::add_sink(*exporter);
  return DesktopLogging(std::move(*exporter));
}

}  // namespace zelk::desktop
