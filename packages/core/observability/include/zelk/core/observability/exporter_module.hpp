#pragma once
// The OTLP exporter as a module loaded on first use: a program that never switches export
// on never maps gRPC, protobuf or abseil (they cost start-up time and memory in every
// process that links them). The module stays loaded for the rest of the process.

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "zelk/core/observability/log_exporter.hpp"

namespace zelk::core::observability {

inline constexpr const char* kExporterModuleFile = "libzelk_otlp_exporter.so";

// The module's one entry point: true with a started exporter in `out`, or false with
// `error` set. Never throws.
using StartExporterFn = bool (*)(const ExporterOptions& options, std::shared_ptr<LogExporter>& out,
                                 std::string& error) noexcept;
inline constexpr const char* kStartExporterSymbol = "zelk_otlp_exporter_start_v1";

// The module file beside the running program (in the directory of /proc/self/exe).
std::filesystem::path exporter_module_beside_program();

// Opens the module at `module` and starts an exporter with `options`. Fails when the module
// cannot be loaded or lacks its entry point, and with the exporter's own reason (a
// malformed endpoint, a channel that cannot be made).
std::expected<std::shared_ptr<LogExporter>, std::string> start_exporter_module(const std::filesystem::path& module,
                                                                               const ExporterOptions& options);

}  // namespace zelk::core::observability
