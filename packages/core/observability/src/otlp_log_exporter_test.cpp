/*
 * Runs the exporter end to end: events pass through the core logger into an OtlpLogExporter,
 * travel over gRPC on loopback, and land in an in-process collector whose stored requests the
 * tests inspect. Queue size, batch size and delay are chosen per test so that the trigger under
 * test is what causes a send. Tests that install the logger uninstall it before shutting the
 * exporter down, so no event can arrive while the final counters are read. The failure cases use a
 * closed port, a socket that never answers and a URL without a scheme.
 */
#include "zelk/core/observability/otlp_log_exporter.hpp"
#include "zelk/testing/env.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "opentelemetry/proto/collector/logs/v1/logs_service.grpc.pb.h"
#include "opentelemetry/proto/collector/trace/v1/trace_service.grpc.pb.h"

namespace zelk::core::observability {
namespace {

namespace collector = opentelemetry::proto::collector::logs::v1;
namespace traces = opentelemetry::proto::collector::trace::v1;
namespace common = opentelemetry::proto::common::v1;
namespace log = zelk::core::log;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A LogsService on 127.0.0.1 that keeps every request it gets.
class StandInCollector final : public collector::LogsService::Service {
 public:
  struct Received {
    collector::ExportLogsServiceRequest request;
    // Taken on the steady clock when the handler stores the request, so a test can subtract its
    // own start time from it.
    Clock::time_point at;
  };

  explicit StandInCollector(std::chrono::milliseconds handling_time = 0ms) : handling_time_(handling_time) {
    grpc::ServerBuilder builder;
    // Port 0 lets the kernel pick a free port, which BuildAndStart() writes to port_; endpoint()
    // depends on that having happened.
    builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port_);
    builder.RegisterService(this);
    // Logs and spans share one server because the exporter is given a single endpoint for both.
    builder.RegisterService(&traces_);
    server_ = builder.BuildAndStart();
  }
  // Blocks until running handlers finish, cancelling them after one second. It has to happen here
  // in the body: mutex_, arrived_ and received_ are declared after server_, so they are destroyed
  // before it while a handler could still be using them.
  ~StandInCollector() override { server_->Shutdown(std::chrono::system_clock::now() + 1s); }

  std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port_); }

  grpc::Status Export(grpc::ServerContext*, const collector::ExportLogsServiceRequest* request,
                      collector::ExportLogsServiceResponse*) override {
    // Sleeps before taking the lock, so a slow collector delays its reply without blocking
    // wait_for() or received().
    if (handling_time_.count() > 0) std::this_thread::sleep_for(handling_time_);
    std::lock_guard lock(mutex_);
    received_.push_back({*request, Clock::now()});
    arrived_.notify_all();
    return grpc::Status::OK;
  }

  // Counts requests, not records, and returns at once if enough have already come. True means at
  // least that many, so a test that wants an exact number has to check the size of received() too.
  bool wait_for(size_t requests, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, timeout, [&] { return received_.size() >= requests; });
  }
  std::vector<Received> received() {
    std::lock_guard lock(mutex_);
    // Returns a copy, so a test can walk it without the lock while more exports arrive.
    return received_;
  }

  // The trace service beside it, on the same port.
  class Traces final : public traces::TraceService::Service {
   public:
    // Answers at once: handling_time_ slows log exports only.
    grpc::Status Export(grpc::ServerContext*, const traces::ExportTraceServiceRequest* request,
                        traces::ExportTraceServiceResponse*) override {
      std::lock_guard lock(mutex_);
      received_.push_back(*request);
      arrived_.notify_all();
      return grpc::Status::OK;
    }
    bool wait_for(size_t requests, std::chrono::milliseconds timeout) {
      std::unique_lock lock(mutex_);
      return arrived_.wait_for(lock, timeout, [&] { return received_.size() >= requests; });
    }
    std::vector<traces::ExportTraceServiceRequest> received() {
      std::lock_guard lock(mutex_);
      return received_;
    }

   private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<traces::ExportTraceServiceRequest> received_;
  };
  Traces& traces() { return traces_; }

 private:
  // Declared before server_, so it outlives the server that holds a pointer to it.
  Traces traces_;
  std::chrono::milliseconds handling_time_;
  int port_ = 0;
  std::unique_ptr<grpc::Server> server_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Received> received_;
};

using Env = zelk::testing::ScopedEnv;

// The exporter as the desktop hooks it up: a sink of the core logger, settings from the variables.
std::shared_ptr<OtlpLogExporter> start_logging(const std::string& endpoint, const char* queue, const char* batch,
                                               const char* delay_ms) {
  // These have to be in place before from_environment() runs below, which is where the settings
  // are read.
  Env e("OTEL_EXPORTER_OTLP_ENDPOINT", endpoint.c_str());
  Env q("OTEL_BLRP_MAX_QUEUE_SIZE", queue);
  Env b("OTEL_BLRP_MAX_EXPORT_BATCH_SIZE", batch);
  Env d("OTEL_BLRP_SCHEDULE_DELAY", delay_ms);
  auto exporter = OtlpLogExporter::start(ExporterOptions::from_environment("zelk-desktop"));
  if (!exporter) {
    ADD_FAILURE() << exporter.error();
    return nullptr;
  }
  // Targets under zelk pass from debug up, others from info up. The logger is touched only once
  // the exporter has started, so a failed start installs nothing.
  log::install(log::Output{}, *log::parse_filter("info,zelk=debug"));
  log::add_sink(*exporter);
  return *exporter;
}

// Flattens the resource and scope nesting into sending order. The pointers refer into `r`, which
// has to outlive the result.
std::vector<const opentelemetry::proto::logs::v1::LogRecord*> records_of(const collector::ExportLogsServiceRequest& r) {
  std::vector<const opentelemetry::proto::logs::v1::LogRecord*> out;
  for (const auto& rl : r.resource_logs())
    for (const auto& sl : rl.scope_logs())
      for (const auto& rec : sl.log_records()) out.push_back(&rec);
  return out;
}

// Binds to port 0 so the kernel assigns a free port, reads the number back, then closes the
// socket, leaving connections to that port refused.
int port_nobody_listens_on() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

TEST(OtlpLogExporter, SendsFilteredEventsAfterTheScheduleDelay) {
  StandInCollector collector;
  const auto started = Clock::now();
  // Record timestamps are Unix time, so their lower bound comes from the system clock; the delay
  // is measured on the steady clock.
  const int64_t before_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
  // Three records come nowhere near a batch of 512, so the 300 ms delay is what triggers the send.
  auto exporter = start_logging(collector.endpoint(), "2048", "512", "300");
  ASSERT_TRUE(exporter);
  log::info("zelk.telemetry", "event queued",
            log::Fields{{"count", 3}, {"ok", true}, {"ratio", 0.5}, {"tags", {"a", "b"}}, {"detail", {{"k", "v"}}}});
  log::debug("other.crate", "filtered out");
  log::warn("zelk_desktop::cloud_sync::engine", "sync failed", log::Fields{{"error", "timeout"}});
  log::error("zelk.byok", "key check failed");

  ASSERT_TRUE(collector.wait_for(1, 5s));
  const auto received = collector.received();
  // Allows 50 ms of slack below the configured 300 ms.
  EXPECT_GE(received[0].at - started, 250ms) << "sent before the schedule delay";
  log::uninstall();
  exporter->shutdown();

  // The copy was made before shutdown, so one request here means all three records travelled
  // together.
  ASSERT_EQ(received.size(), 1u);
  const auto& request = received[0].request;
  ASSERT_EQ(request.resource_logs_size(), 1);
  const auto& resource = request.resource_logs(0).resource();
  ASSERT_EQ(resource.attributes_size(), 1);
  EXPECT_EQ(resource.attributes(0).key(), "service.name");
  EXPECT_EQ(resource.attributes(0).value().string_value(), "zelk-desktop");

  const auto records = records_of(request);
  ASSERT_EQ(records.size(), 3u);
  const auto& first = *records[0];
  // OTLP gives each severity a range of four numbers, and the first of each is expected: 9 for
  // INFO, 13 for WARN, 17 for ERROR.
  EXPECT_EQ(first.severity_number(), 9);
  EXPECT_EQ(first.severity_text(), "INFO");
  EXPECT_EQ(first.body().string_value(), "event queued");
  EXPECT_GE(static_cast<int64_t>(first.time_unix_nano()), before_ns);
  std::vector<std::string> keys;
  for (const auto& kv : first.attributes()) keys.push_back(kv.key());
  // The target travels as the first attribute and the fields follow in logged order, so field n
  // sits at attribute n + 1.
  EXPECT_EQ(keys, (std::vector<std::string>{"target", "count", "ok", "ratio", "tags", "detail"}));
  EXPECT_EQ(first.attributes(0).value().string_value(), "zelk.telemetry");
  EXPECT_EQ(first.attributes(1).value().int_value(), 3);
  EXPECT_TRUE(first.attributes(2).value().bool_value());
  EXPECT_DOUBLE_EQ(first.attributes(3).value().double_value(), 0.5);
  ASSERT_EQ(first.attributes(4).value().array_value().values_size(), 2);
  EXPECT_EQ(first.attributes(4).value().array_value().values(1).string_value(), "b");
  ASSERT_EQ(first.attributes(5).value().kvlist_value().values_size(), 1);
  EXPECT_EQ(first.attributes(5).value().kvlist_value().values(0).value().string_value(), "v");

  EXPECT_EQ(records[1]->severity_number(), 13);
  EXPECT_EQ(records[1]->severity_text(), "WARN");
  EXPECT_EQ(records[1]->attributes(0).value().string_value(), "zelk_desktop::cloud_sync::engine");
  EXPECT_EQ(records[1]->attributes(1).key(), "error");
  EXPECT_EQ(records[2]->severity_number(), 17);
  // Logged without fields, so the target is the only attribute.
  EXPECT_EQ(records[2]->attributes_size(), 1);
  EXPECT_EQ(exporter->stats().exported_records, 3u);
}

// Ids compared as hex, so a failure prints readably.
std::string hex(std::string_view bytes) {
  std::string out;
  // The unsigned type keeps bytes from 0x80 up from printing as negative numbers, and the padding
  // keeps two digits per byte: 10 gives "0a".
  for (unsigned char c : bytes) out += fmt::format("{:02x}", c);
  return out;
}
std::string id_bytes(const auto& id) { return hex({reinterpret_cast<const char*>(id.data()), id.size()}); }

TEST(OtlpLogExporter, ASpanAndTheRecordsInsideItShareItsIds) {
  StandInCollector collector;
  // With a 60 s delay the timer cannot fire within the 5 s waits: the span must go out by itself,
  // and the two records leave through force_flush().
  auto exporter = start_logging(collector.endpoint(), "2048", "512", "60000");
  ASSERT_TRUE(exporter);
  const auto span = zelk::core::trace::new_root();
  {
    // Events logged while this object lives take the span's ids. The closing brace ends that,
    // which is why the second record is expected to have none.
    zelk::core::trace::ScopedContext in_span(span);
    log::info("zelk_desktop", "boot complete");
  }
  log::info("zelk_desktop", "after start-up");
  // Fixed start and end times in nanoseconds, so the test can compare them exactly.
  exporter->export_span({"desktop.cold_start", span, 1'000, 2'000, {{"ok", true}}});
  ASSERT_TRUE(collector.traces().wait_for(1, 5s)) << "a span does not wait for the schedule delay";
  ASSERT_TRUE(exporter->force_flush(5s));
  log::uninstall();
  exporter->shutdown();

  const auto sent = collector.traces().received();
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].resource_spans_size(), 1);
  EXPECT_EQ(sent[0].resource_spans(0).resource().attributes(0).value().string_value(), "zelk-desktop");
  const auto& s = sent[0].resource_spans(0).scope_spans(0).spans(0);
  EXPECT_EQ(s.name(), "desktop.cold_start");
  EXPECT_EQ(hex(s.trace_id()), id_bytes(span.trace_id));
  EXPECT_EQ(hex(s.span_id()), id_bytes(span.span_id));
  EXPECT_EQ(s.start_time_unix_nano(), 1'000u);
  EXPECT_EQ(s.end_time_unix_nano(), 2'000u);
  EXPECT_EQ(s.attributes(0).key(), "ok");
  EXPECT_EQ(exporter->stats().exported_spans, 1u);

  const auto logs = collector.received();
  ASSERT_EQ(logs.size(), 1u);
  const auto records = records_of(logs[0].request);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(hex(records[0]->trace_id()), id_bytes(span.trace_id));
  EXPECT_EQ(hex(records[0]->span_id()), id_bytes(span.span_id));
  EXPECT_TRUE(records[1]->trace_id().empty()) << "outside the span a record carries no ids";
}

TEST(OtlpLogExporter, FullBatchesGoAtOnceAndTheRestAtShutdown) {
  StandInCollector collector;
  // Five records in batches of two make two full batches and one leftover, which the 60 s delay
  // holds back.
  auto exporter = start_logging(collector.endpoint(), "100", "2", "60000");
  ASSERT_TRUE(exporter);
  for (int i = 0; i < 5; ++i) log::info("zelk.test", "event " + std::to_string(i));
  ASSERT_TRUE(collector.wait_for(2, 5s)) << "full batches must not wait for the schedule delay";
  // wait_for() returns as soon as the second request is in, so this pause gives a wrongly sent
  // third one time to show up.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(collector.received().size(), 2u) << "the odd record waits";

  log::uninstall();
  const auto stop_started = Clock::now();
  exporter->shutdown();
  // Far below the 60 s delay, so shutdown has to send the leftover itself instead of waiting for
  // the timer.
  EXPECT_LT(Clock::now() - stop_started, 5s);
  const auto received = collector.received();
  ASSERT_EQ(received.size(), 3u);
  std::vector<std::string> bodies;
  for (const auto& r : received) {
    const auto records = records_of(r.request);
    EXPECT_LE(records.size(), 2u);
    for (const auto* rec : records) bodies.push_back(rec->body().string_value());
  }
  // Order has to hold across requests as well as inside each: 0 and 1, then 2 and 3, then 4.
  EXPECT_EQ(bodies, (std::vector<std::string>{"event 0", "event 1", "event 2", "event 3", "event 4"}));
  EXPECT_EQ(exporter->stats().exported_records, 5u);
}

TEST(OtlpLogExporter, AFullQueueDropsRecords) {
  // Each log request takes at least 100 ms to answer, so the burst below outruns a queue of four.
  StandInCollector slow(100ms);
  auto exporter = start_logging(slow.endpoint(), "4", "2", "60000");
  ASSERT_TRUE(exporter);
  for (int i = 0; i < 200; ++i) log::info("zelk.test", "burst");
  log::uninstall();
  exporter->shutdown();
  const auto stats = exporter->stats();
  // How many records get through depends on how many batches leave during the loop; the bound
  // tolerates up to 49 of the 200.
  EXPECT_GT(stats.dropped_queue_full, 150u);
  // After shutdown each record has been counted exactly once, as exported or as dropped.
  EXPECT_EQ(stats.exported_records + stats.dropped_queue_full, 200u);
  EXPECT_EQ(stats.failed_exports, 0u);
}

// The parameter is the URL scheme, so plain-text and TLS channels face the same checks.
class DeadCollector : public ::testing::TestWithParam<const char*> {};

TEST_P(DeadCollector, CostsRecordsNotTime) {
  const std::string dead = std::string(GetParam()) + "127.0.0.1:" + std::to_string(port_nobody_listens_on());
  auto exporter = start_logging(dead, "100", "4", "50");
  ASSERT_TRUE(exporter);
  const auto emit_started = Clock::now();
  for (int i = 0; i < 10; ++i) log::error("zelk.test", "nobody hears this");
  exporter->export_span({"desktop.cold_start", zelk::core::trace::new_root(), 1, 2, {}});
  // Logging and export_span() only hand work over; a refused connection must not hold up the
  // caller.
  EXPECT_LT(Clock::now() - emit_started, 1s);
  // True although nothing was delivered: the result says that the pending work was dealt with, not
  // that the collector received it.
  EXPECT_TRUE(exporter->force_flush(10s));
  log::uninstall();
  const auto stop_started = Clock::now();
  exporter->shutdown();
  EXPECT_LT(Clock::now() - stop_started, 2s);
  const auto stats = exporter->stats();
  EXPECT_EQ(stats.exported_records, 0u);
  EXPECT_EQ(stats.dropped_export_failed, 10u);
  EXPECT_EQ(stats.exported_spans, 0u);
  EXPECT_EQ(stats.dropped_spans, 1u);
  // Ten records in batches of at most four need three requests, as 4 + 4 + 2. The 50 ms timer may
  // split them further, hence a lower bound.
  EXPECT_GE(stats.failed_exports, 3u);
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, DeadCollector, ::testing::Values("http://", "https://"));

TEST(OtlpLogExporter, ShutdownCancelsAnExportThatHangs) {
  // Accepts connections (the kernel does) but never speaks HTTP/2.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 16), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);

  // Filled in directly instead of through start_logging(), because this test also shortens
  // shutdown_timeout.
  ExporterOptions options;
  options.endpoint = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  options.service_name = "zelk-desktop";
  options.batch.schedule_delay = 20ms;
  options.shutdown_timeout = 300ms;
  auto exporter = OtlpLogExporter::start(options);
  ASSERT_TRUE(exporter) << exporter.error();
  log::install(log::Output{}, *log::parse_filter("info"));
  log::add_sink(*exporter);
  log::info("zelk.test", "stuck");
  // The export is in flight once its connection waits on the socket.
  pollfd connecting{fd, POLLIN, 0};
  // A listening socket becomes readable when a connection is pending. Without this wait, shutdown
  // could begin before any export had started, and there would be nothing to cancel.
  ASSERT_EQ(::poll(&connecting, 1, 20'000), 1) << "no export started";
  log::info("zelk.test", "queued behind it");
  log::uninstall();
  const auto stop_started = Clock::now();
  (*exporter)->shutdown();
  // The 300 ms timeout plus generous slack; an export left to hang would overrun it.
  EXPECT_LT(Clock::now() - stop_started, 3s);
  const auto stats = (*exporter)->stats();
  EXPECT_EQ(stats.exported_records, 0u);
  // The cancelled record and the one queued behind it both count as failed exports, not as queue
  // overflow.
  EXPECT_EQ(stats.dropped_export_failed, 2u);
  ::close(fd);
}

TEST(OtlpLogExporter, RefusesAMalformedEndpoint) {
  ExporterOptions options;
  // Good enough as a gRPC target but not as a URL: without a scheme there is no choice between
  // plain text and TLS.
  options.endpoint = "localhost:4317";
  auto exporter = OtlpLogExporter::start(options);
  ASSERT_FALSE(exporter);
  EXPECT_EQ(exporter.error(), "invalid OTLP endpoint `localhost:4317`: the scheme must be http:// or https://");
}

}  // namespace
}  // namespace zelk::core::observability
