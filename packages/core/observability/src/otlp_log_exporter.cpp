/*
 * Queues log events and spans from the calling threads and sends them to the collector from one
 * worker thread. Callers only take a short lock, so a slow or dead collector costs records rather
 * than their time. The worker wakes on a full batch, a span, a flush, a stop or the schedule
 * delay, takes items out under the mutex and sends them with the mutex released. Shutdown lets it
 * drain until a deadline, then cancels the call in progress and joins the thread.
 */
#include "zelk/core/observability/otlp_log_exporter.hpp"

#include <fmt/format.h>
#include <grpcpp/grpcpp.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "log_record.hpp"
#include "opentelemetry/proto/collector/logs/v1/logs_service.grpc.pb.h"
#include "opentelemetry/proto/collector/trace/v1/trace_service.grpc.pb.h"

namespace zelk::core::observability {

namespace collector = opentelemetry::proto::collector::logs::v1;
namespace traces = opentelemetry::proto::collector::trace::v1;
using Clock = std::chrono::steady_clock;

struct OtlpLogExporter::Impl {
  // Set before the worker starts and only read afterwards, so the service name and limits need no
  // lock.
  ExporterOptions options;
  std::shared_ptr<grpc::Channel> channel;
  std::unique_ptr<collector::LogsService::Stub> stub;
  std::unique_ptr<traces::TraceService::Stub> trace_stub;

  // Guards the queue, the spans, the stop and flush state, the in-flight pointer and the counters.
  // It must not be held during a network call, or logging would block on the collector.
  mutable std::mutex mutex;
  std::condition_variable wake;     // the worker: work, flush or stop
  std::condition_variable settled;  // flush waiters and shutdown
  std::deque<QueuedRecord> queue;
  std::vector<FinishedSpan> spans;
  bool stopping = false;
  bool stopped = false;
  // Each flush takes the next number and waits until flush_done reaches it, so one drain can
  // answer several callers: with requests 1 and 2 pending, setting flush_done to 2 releases both.
  uint64_t flush_requested = 0;
  uint64_t flush_done = 0;
  Clock::time_point shutdown_deadline{};
  // Points to a context on the stack of send, and is null between calls. It is set and cleared
  // under the mutex, so shutdown cannot cancel a context that is already gone.
  grpc::ClientContext* in_flight = nullptr;
  ExporterStats stats;
  std::once_flag shutdown_once;
  std::thread worker;

  void run();
  void export_batch(std::vector<QueuedRecord> batch);
  void export_spans(std::vector<FinishedSpan> batch);
  // One request of `n` items under the export (or remaining shutdown) deadline, its
  // context registered for cancellation at shutdown; counts what went and what not.
  template <class Rpc>
  void send(uint64_t n, uint64_t& exported, uint64_t& dropped, Rpc rpc);
};

namespace {

// The system's CA bundle, so that https:// trusts what the rest of the machine trusts.
std::string system_root_certificates() {
  std::vector<std::string> candidates;
  // A file named by the user goes ahead of the usual Debian and Red Hat locations. The first one
  // that opens and is not empty wins.
  if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file) candidates.emplace_back(file);
  candidates.emplace_back("/etc/ssl/certs/ca-certificates.crt");
  candidates.emplace_back("/etc/pki/tls/certs/ca-bundle.crt");
  for (const auto& path : candidates) {
    std::ifstream in(path, std::ios::binary);
    if (!in) continue;
    std::ostringstream text;
    text << in.rdbuf();
    if (!text.str().empty()) return text.str();
  }
  return {};  // gRPC's own roots then
}

}  // namespace

template <class Rpc>
void OtlpLogExporter::Impl::send(uint64_t n, uint64_t& exported, uint64_t& dropped, Rpc rpc) {
  grpc::ClientContext context;
  {
    std::lock_guard lock(mutex);
    auto deadline = Clock::now() + options.export_timeout;
    if (stopping) {
      // Once the shutdown time is used up, the remaining batches are dropped without a request, so
      // a long queue cannot hold up the exit. This does not count as a failed export.
      if (Clock::now() >= shutdown_deadline) {
        dropped += n;  // out of time at shutdown
        return;
      }
      deadline = std::min(deadline, shutdown_deadline);
    }
    // The deadline is kept in steady time, which clock changes do not affect. gRPC takes a
    // system-clock point here, so the time remaining is added to the current system time.
    context.set_deadline(std::chrono::system_clock::now() +
                         std::chrono::duration_cast<std::chrono::system_clock::duration>(deadline - Clock::now()));
    in_flight = &context;
  }
  int64_t rejected_count = 0;
  const grpc::Status status = rpc(context, rejected_count);
  std::lock_guard lock(mutex);
  in_flight = nullptr;
  if (!status.ok()) {
    ++stats.failed_exports;
    dropped += n;
    return;
  }
  // The collector can accept a request and still reject some items. The count is held between 0
  // and n so that the subtraction below cannot wrap: of 10 items with 3 rejected, 7 count as
  // exported.
  const auto rejected = std::min<uint64_t>(n, static_cast<uint64_t>(std::max<int64_t>(0, rejected_count)));
  dropped += rejected;
  exported += n - rejected;
}

void OtlpLogExporter::Impl::export_spans(std::vector<FinishedSpan> batch) {
  const auto request = span_export_request(options.service_name, batch);
  // The counters are passed by reference, but send changes them only while it holds the mutex.
  send(batch.size(), stats.exported_spans, stats.dropped_spans, [&](grpc::ClientContext& context, int64_t& rejected) {
    traces::ExportTraceServiceResponse response;
    auto status = trace_stub->Export(&context, request, &response);
    rejected = response.partial_success().rejected_spans();
    return status;
  });
}

void OtlpLogExporter::Impl::export_batch(std::vector<QueuedRecord> batch) {
  const auto request = export_request(options.service_name, batch);
  send(batch.size(), stats.exported_records, stats.dropped_export_failed,
       [&](grpc::ClientContext& context, int64_t& rejected) {
         collector::ExportLogsServiceResponse response;
         auto status = stub->Export(&context, request, &response);
         rejected = response.partial_success().rejected_log_records();
         return status;
       });
}

void OtlpLogExporter::Impl::run() {
  // A size of zero would take nothing per round, and a drain would never end.
  const size_t batch_size = std::max<size_t>(1, options.batch.max_export_batch_size);
  std::unique_lock lock(mutex);
  auto next = Clock::now() + options.batch.schedule_delay;
  for (;;) {
    // The result is not needed: on a timeout the worker goes on and sends whatever has gathered,
    // even less than a full batch.
    wake.wait_until(lock, next, [&] {
      return stopping || flush_requested > flush_done || queue.size() >= batch_size || !spans.empty();
    });
    const bool draining = stopping || flush_requested > flush_done;
    // Noted before the lock is released below. A flush that arrives during the sending gets a
    // higher number and is answered by another round, since its records may have missed this one.
    const uint64_t flush_target = flush_requested;
    // Spans are few (start-up, a handful of operations): each wake-up sends all of them.
    if (!spans.empty()) {
      auto batch = std::move(spans);
      // A moved-from vector has no guaranteed content, so it is emptied before callers can add to
      // it again.
      spans.clear();
      lock.unlock();
      export_spans(std::move(batch));
      lock.lock();
    }
    // One batch per wake-up; everything when flushing or stopping.
    do {
      if (queue.empty()) break;
      const size_t take = std::min(batch_size, queue.size());
      std::vector<QueuedRecord> batch;
      batch.reserve(take);
      for (size_t i = 0; i < take; ++i) {
        batch.push_back(std::move(queue.front()));
        queue.pop_front();
      }
      lock.unlock();
      export_batch(std::move(batch));
      lock.lock();
    } while (draining);
    if (draining) {
      // Reached only after the queue was seen empty, so everything queued before the noted flush
      // has been sent or dropped by now.
      flush_done = flush_target;
      settled.notify_all();
    }
    // Spans may have come in while records were being sent, so both containers must be empty. New
    // items are refused once stopping is set, so this point is reached.
    if (stopping && queue.empty() && spans.empty()) break;
    next = Clock::now() + options.batch.schedule_delay;
  }
  stopped = true;
  settled.notify_all();
}

OtlpLogExporter::OtlpLogExporter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::expected<std::shared_ptr<OtlpLogExporter>, std::string> OtlpLogExporter::start(ExporterOptions options) {
  auto endpoint = parse_otlp_endpoint(options.endpoint);
  if (!endpoint) return std::unexpected(endpoint.error());
  std::shared_ptr<grpc::ChannelCredentials> credentials;
  if (endpoint->tls) {
    grpc::SslCredentialsOptions ssl;
    ssl.pem_root_certs = system_root_certificates();
    credentials = grpc::SslCredentials(ssl);
  } else {
    credentials = grpc::InsecureChannelCredentials();
  }
  if (!credentials) return std::unexpected(fmt::format("could not set up the credentials for {}", options.endpoint));
  auto channel = grpc::CreateChannel(endpoint->target(), credentials);
  if (!channel) return std::unexpected(fmt::format("could not create a gRPC channel to {}", options.endpoint));

  // The queue limit is raised to at least 1 first, because clamp requires its lower bound not to
  // exceed the upper one. A queue of 0 with a batch of 512 ends as 1 and 1.
  options.batch.max_queue_size = std::max<size_t>(1, options.batch.max_queue_size);
  options.batch.max_export_batch_size =
      std::clamp<size_t>(options.batch.max_export_batch_size, 1, options.batch.max_queue_size);
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  impl->channel = std::move(channel);
  impl->stub = collector::LogsService::NewStub(impl->channel);
  impl->trace_stub = traces::TraceService::NewStub(impl->channel);
  // The constructor is private, so make_shared could not call it.
  std::shared_ptr<OtlpLogExporter> exporter(new OtlpLogExporter(std::move(impl)));
  // The worker gets a plain pointer to the state. It stays valid because the destructor joins the
  // thread before the state is released.
  Impl* raw = exporter->impl_.get();
  exporter->impl_->worker = std::thread([raw] { raw->run(); });
  return exporter;
}

OtlpLogExporter::~OtlpLogExporter() { shutdown(); }

void OtlpLogExporter::consume(const zelk::core::log::Event& event) {
  Impl& s = *impl_;
  {
    std::lock_guard lock(s.mutex);
    if (s.stopping) return;
    // An early look that spares the copy when the queue is full. It has to be repeated below,
    // since other threads may fill the queue while this one copies.
    if (s.queue.size() >= s.options.batch.max_queue_size) {
      ++s.stats.dropped_queue_full;
      return;
    }
  }
  QueuedRecord record = queued_record(event);  // copied outside the lock
  std::lock_guard lock(s.mutex);
  if (s.stopping) return;
  if (s.queue.size() >= s.options.batch.max_queue_size) {
    ++s.stats.dropped_queue_full;
    return;
  }
  s.queue.push_back(std::move(record));
  // Below a full batch the worker is left asleep, and its schedule delay picks the record up.
  if (s.queue.size() >= s.options.batch.max_export_batch_size) s.wake.notify_one();
}

void OtlpLogExporter::export_span(FinishedSpan span) {
  Impl& s = *impl_;
  std::lock_guard lock(s.mutex);
  if (s.stopping) return;
  // Spans have no limit of their own and borrow the one for records, counted separately.
  if (s.spans.size() >= s.options.batch.max_queue_size) {
    ++s.stats.dropped_spans;
    return;
  }
  s.spans.push_back(std::move(span));
  s.wake.notify_one();
}

// Returns true once the worker has dealt with everything queued before the call. That includes
// records dropped after a failed export, so true does not mean delivered.
bool OtlpLogExporter::force_flush(std::chrono::milliseconds timeout) {
  Impl& s = *impl_;
  std::unique_lock lock(s.mutex);
  // With the worker gone nobody would answer a new request, so the call returns at once.
  if (s.stopped) return s.queue.empty();
  const uint64_t target = ++s.flush_requested;
  s.wake.notify_one();
  return s.settled.wait_for(lock, timeout, [&] { return s.flush_done >= target || s.stopped; });
}

void OtlpLogExporter::shutdown() {
  Impl& s = *impl_;
  // Lets an explicit shutdown and the destructor both come through here. A second caller waits
  // until the first is done, then does nothing.
  std::call_once(s.shutdown_once, [&s] {
    {
      std::unique_lock lock(s.mutex);
      s.stopping = true;
      s.shutdown_deadline = Clock::now() + s.options.shutdown_timeout;
      s.wake.notify_one();
      // An export still hanging at the deadline is cancelled; what is left is dropped.
      if (!s.settled.wait_until(lock, s.shutdown_deadline, [&s] { return s.stopped; }) && s.in_flight) {
        s.in_flight->TryCancel();
      }
    }
    // After a cancel the worker still has to drop what is left, which send does without the
    // network because the deadline has passed.
    if (s.worker.joinable()) s.worker.join();
  });
}

ExporterStats OtlpLogExporter::stats() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->stats;
}

}  // namespace zelk::core::observability
