// An OTLP collector stand-in for tests of programs that export: serves the logs and trace
// services on 127.0.0.1, prints "listening http://127.0.0.1:<port>" and then one JSON line
// per received log record ({"log": body, "trace_id": hex}) or span ({"span": name,
// "trace_id": hex, "attributes": {...}}). Ends when its standard input closes.
#include <grpcpp/grpcpp.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "opentelemetry/proto/collector/logs/v1/logs_service.grpc.pb.h"
#include "opentelemetry/proto/collector/trace/v1/trace_service.grpc.pb.h"

namespace {

namespace logs = opentelemetry::proto::collector::logs::v1;
namespace traces = opentelemetry::proto::collector::trace::v1;
namespace common = opentelemetry::proto::common::v1;

// Export handlers run on gRPC's threads while main prints from its own, so this lock keeps two
// lines from mixing.
std::mutex g_out;

void print(const nlohmann::json& line) {
  std::lock_guard lock(g_out);
  // Invalid UTF-8 is replaced rather than making dump throw, and std::endl flushes, so a test
  // reading the pipe sees each line at once.
  std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
}

std::string hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  // Read as unsigned so that bytes from 0x80 up give a valid table index: 0xa7 becomes "a7". An
  // empty id gives an empty string.
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Scalars keep their JSON type. Arrays, maps, bytes and an unset value all come out as null.
nlohmann::json value_of(const common::AnyValue& v) {
  switch (v.value_case()) {
    case common::AnyValue::kStringValue: return v.string_value();
    case common::AnyValue::kBoolValue: return v.bool_value();
    case common::AnyValue::kIntValue: return v.int_value();
    case common::AnyValue::kDoubleValue: return v.double_value();
    default: return nullptr;
  }
}

class Logs final : public logs::LogsService::Service {
  grpc::Status Export(grpc::ServerContext*, const logs::ExportLogsServiceRequest* request,
                      logs::ExportLogsServiceResponse*) override {
    for (const auto& rl : request->resource_logs())
      for (const auto& sl : rl.scope_logs())
        for (const auto& rec : sl.log_records()) print({{"log", value_of(rec.body())}, {"trace_id", hex(rec.trace_id())}});
    return grpc::Status::OK;
  }
};

class Traces final : public traces::TraceService::Service {
  grpc::Status Export(grpc::ServerContext*, const traces::ExportTraceServiceRequest* request,
                      traces::ExportTraceServiceResponse*) override {
    for (const auto& rs : request->resource_spans())
      for (const auto& ss : rs.scope_spans())
        for (const auto& span : ss.spans()) {
          // Starts as an object so that a span without attributes prints {} and not null. A
          // repeated key keeps its last value.
          nlohmann::json attributes = nlohmann::json::object();
          for (const auto& kv : span.attributes()) attributes[kv.key()] = value_of(kv.value());
          print({{"span", span.name()}, {"trace_id", hex(span.trace_id())}, {"attributes", attributes}});
        }
    return grpc::Status::OK;
  }
};

}  // namespace

int main() {
  // The builder and server hold plain pointers to the services, so these are declared first and
  // destroyed last.
  Logs logs_service;
  Traces trace_service;
  int port = 0;
  grpc::ServerBuilder builder;
  // Port 0 lets the system pick a free port. gRPC stores the chosen number in port during
  // BuildAndStart, so it must not be read earlier.
  builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
  builder.RegisterService(&logs_service);
  builder.RegisterService(&trace_service);
  auto server = builder.BuildAndStart();
  if (!server || port == 0) {
    std::fprintf(stderr, "collector stand-in: cannot listen on 127.0.0.1\n");
    return 1;
  }
  // Dumped as a JSON string, so the quotes are part of the line.
  print(nlohmann::json("listening http://127.0.0.1:" + std::to_string(port)));
  std::string line;
  // The input itself is ignored; the loop only blocks until end of file.
  while (std::getline(std::cin, line)) {
  }
  // Calls still running after one second are cancelled, so a stuck client cannot hold up the exit.
  server->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(1));
  return 0;
}
