#include "zelk/core/observability/exporter_module.hpp"

#include "zelk/core/module.hpp"

namespace zelk::core::observability {

std::filesystem::path exporter_module_beside_program() {
  // Without the program's own path, the loader's own search.
  return beside_program(kExporterModuleFile).value_or(kExporterModuleFile);
}

std::expected<std::shared_ptr<LogExporter>, std::string> start_exporter_module(const std::filesystem::path& module,
                                                                               const ExporterOptions& options) {
  // Never closed: gRPC keeps threads and process-wide state that must outlive any exporter.
  auto handle = open_module(module);
  if (!handle) return std::unexpected("cannot load the exporter module: " + handle.error());
  auto start = reinterpret_cast<StartExporterFn>(module_symbol(*handle, kStartExporterSymbol));
  if (!start) return std::unexpected("the exporter module " + module.string() + " has no entry point");
  std::shared_ptr<LogExporter> exporter;
  std::string error;
  if (!start(options, exporter, error) || !exporter) {
    return std::unexpected(error.empty() ? std::string("the exporter did not start") : error);
  }
  return exporter;
}

}  // namespace zelk::core::observability
