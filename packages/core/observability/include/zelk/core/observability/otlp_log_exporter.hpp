#pragma once
// The OTLP/gRPC implementation of LogExporter. Only the exporter module and the exporter's
// own tests link it; the desktop reaches it through exporter_module.hpp.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "zelk/core/observability/log_exporter.hpp"

namespace zelk::core::observability {

class OtlpLogExporter final : public LogExporter {
 public:
  // Fails on a malformed endpoint or when the channel cannot be created; the collector
  // itself is only reached by the first export.
  static std::expected<std::shared_ptr<OtlpLogExporter>, std::string> start(ExporterOptions options);
  ~OtlpLogExporter() override;
  OtlpLogExporter(const OtlpLogExporter&) = delete;
  OtlpLogExporter& operator=(const OtlpLogExporter&) = delete;

  void consume(const zelk::core::log::Event& event) override;
  void export_span(FinishedSpan span) override;
  bool force_flush(std::chrono::milliseconds timeout) override;
  void shutdown() override;
  ExporterStats stats() const override;

  struct Impl;

 private:
  explicit OtlpLogExporter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zelk::core::observability
