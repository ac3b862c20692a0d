#include "zelk/core/observability/exporter_module.hpp"

#include <dlfcn.h>

#include <system_error>

namespace zelk::core::observability {

std::filesystem::path exporter_module_beside_program() {
  std::error_code ec;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return kExporterModuleFile;  // the loader's own search then
  return program.parent_path() / kExporterModuleFile;
}

std::expected<std::shared_ptr<LogExporter>, std::string> start_exporter_module(const std::filesystem::path& module,
                                                                               const ExporterOptions& options) {
  // Never closed: gRPC keeps threads and process-wide state that must outlive any exporter.
  void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    return std::unexpected("cannot load the exporter module: " + std::string(why ? why : module.string()));
  }
  auto start = reinterpret_cast<StartExporterFn>(::dlsym(handle, kStartExporterSymbol));
  if (!start) return std::unexpected("the exporter module " + module.string() + " has no entry point");
  std::shared_ptr<LogExporter> exporter;
  std::string error;
  if (!start(options, exporter, error) || !exporter) {
    return std::unexpected(error.empty() ? std::string("the exporter did not start") : error);
  }
  return exporter;
}

}  // namespace zelk::core::observability
