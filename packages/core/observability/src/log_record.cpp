/*
 * Turns log events and finished spans into OTLP protobuf requests. An event is first copied into a
 * record that can wait in a queue; later a whole batch of records becomes one request with a
 * single resource and a single scope. Spans take the same route without the copying step. Both
 * kinds share the helpers that turn JSON fields into attributes and raw ids into byte strings.
 */
#include "log_record.hpp"

#include <array>
#include <limits>

namespace zelk::core::observability {
namespace {

namespace common = opentelemetry::proto::common::v1;
namespace logs = opentelemetry::proto::logs::v1;
using zelk::core::log::Level;

constexpr const char* kScopeName = "zelk.log";
constexpr const char* kTraceScopeName = "zelk.trace";

// Recurses through arrays and objects, so a nested field keeps its shape: {"k": "v"} becomes a
// key-value list with one string entry.
void set_value(common::AnyValue& out, const zelk::core::log::Fields& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::string: out.set_string_value(value.get_ref<const std::string&>()); break;
    case nlohmann::json::value_t::boolean: out.set_bool_value(value.get<bool>()); break;
    case nlohmann::json::value_t::number_integer: out.set_int_value(value.get<int64_t>()); break;
    case nlohmann::json::value_t::number_unsigned: {
      const auto u = value.get<uint64_t>();
      // The protocol has no unsigned integer. 9223372036854775807 still fits as an integer, but
      // one more would turn negative in the cast, so it goes as a double and loses some precision.
      if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        out.set_int_value(static_cast<int64_t>(u));
      } else {
        out.set_double_value(static_cast<double>(u));
      }
      break;
    }
    case nlohmann::json::value_t::number_float: out.set_double_value(value.get<double>()); break;
    case nlohmann::json::value_t::array: {
      // Asking for the mutable array selects that kind of value even when no item follows, so an
      // empty array stays different from null. The key-value list below works the same way.
      auto* array = out.mutable_array_value();
      for (const auto& item : value) set_value(*array->add_values(), item);
      break;
    }
    case nlohmann::json::value_t::object: {
      auto* list = out.mutable_kvlist_value();
      for (auto it = value.begin(); it != value.end(); ++it) {
        auto* kv = list->add_values();
        kv->set_key(it.key());
        set_value(*kv->mutable_value(), it.value());
      }
      break;
    }
    case nlohmann::json::value_t::binary: {
      const auto& bin = value.get_binary();
      out.set_bytes_value(std::string(bin.begin(), bin.end()));
      break;
    }
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded: break;  // an empty value is the protocol's null
  }
}

void add_string(google::protobuf::RepeatedPtrField<common::KeyValue>& out, const char* key, const std::string& v) {
  auto* kv = out.Add();
  kv->set_key(key);
  kv->mutable_value()->set_string_value(v);
}

// Each member of an object as one attribute, in order.
void add_fields(google::protobuf::RepeatedPtrField<common::KeyValue>& out, const zelk::core::log::Fields& fields) {
  // Iterating a scalar would yield an element without a key, so anything but an object adds no
  // attributes.
  if (!fields.is_object()) return;
  for (auto it = fields.begin(); it != fields.end(); ++it) {
    auto* kv = out.Add();
    kv->set_key(it.key());
    set_value(*kv->mutable_value(), it.value());
  }
}

logs::SeverityNumber severity_number(Level level) {
  switch (level) {
    case Level::Trace: return logs::SEVERITY_NUMBER_TRACE;
    case Level::Debug: return logs::SEVERITY_NUMBER_DEBUG;
    case Level::Info: return logs::SEVERITY_NUMBER_INFO;
    case Level::Warn: return logs::SEVERITY_NUMBER_WARN;
    case Level::Error: return logs::SEVERITY_NUMBER_ERROR;
    // Off is a filter setting rather than a severity, so it falls through to the unspecified
    // number.
    case Level::Off: break;
  }
  return logs::SEVERITY_NUMBER_UNSPECIFIED;
}

template <size_t N>
std::string bytes_of(const std::array<uint8_t, N>& id) {
  // Ids travel as raw bytes, not hex. The explicit length matters because an id may contain zero
  // bytes.
  return std::string(reinterpret_cast<const char*>(id.data()), id.size());
}

constexpr uint32_t kSampled = 1;  // W3C trace flag: the trace is recorded

}  // namespace

// Copies the texts and fields into an owning record, so it can be sent after the logging call has
// returned. The cost grows with the fields, which is why consume calls this without holding its
// lock.
QueuedRecord queued_record(const zelk::core::log::Event& event) {
  QueuedRecord r{event.level, std::string(event.target), std::string(event.message), event.fields,
                 event.time_unix_nano, std::nullopt};
  if (event.span) r.span = *event.span;
  return r;
}

opentelemetry::proto::collector::logs::v1::ExportLogsServiceRequest export_request(
    const std::string& service_name, const std::vector<QueuedRecord>& records) {
  opentelemetry::proto::collector::logs::v1::ExportLogsServiceRequest request;
  auto* resource_logs = request.add_resource_logs();
  add_string(*resource_logs->mutable_resource()->mutable_attributes(), "service.name", service_name);
  auto* scope_logs = resource_logs->add_scope_logs();
  scope_logs->mutable_scope()->set_name(kScopeName);
  for (const auto& r : records) {
    auto* record = scope_logs->add_log_records();
    record->set_time_unix_nano(static_cast<uint64_t>(r.time_unix_nano));
    // An event carries one time, so it serves as both the moment it happened and the moment it was
    // observed.
    record->set_observed_time_unix_nano(static_cast<uint64_t>(r.time_unix_nano));
    record->set_severity_number(severity_number(r.level));
    record->set_severity_text(level_name(r.level));
    record->mutable_body()->set_string_value(r.message);
    // Outside a span the ids stay unset, which the protocol reads as a record that belongs to no
    // trace.
    if (r.span) {
      record->set_trace_id(bytes_of(r.span->trace_id));
      record->set_span_id(bytes_of(r.span->span_id));
      record->set_flags(kSampled);
    }
    auto& attributes = *record->mutable_attributes();
    // The target goes in ahead of the event's own fields, so it is the first attribute of each
    // record.
    add_string(attributes, "target", r.target);
    add_fields(attributes, r.fields);
  }
  return request;
}

// Builds the trace counterpart of export_request. Each span is marked as sampled and internal, and
// its start and end are passed on as the nanosecond values it was finished with.
opentelemetry::proto::collector::trace::v1::ExportTraceServiceRequest span_export_request(
    const std::string& service_name, const std::vector<FinishedSpan>& spans) {
  namespace tr = opentelemetry::proto::trace::v1;
  opentelemetry::proto::collector::trace::v1::ExportTraceServiceRequest request;
  auto* resource_spans = request.add_resource_spans();
  add_string(*resource_spans->mutable_resource()->mutable_attributes(), "service.name", service_name);
  auto* scope_spans = resource_spans->add_scope_spans();
  scope_spans->mutable_scope()->set_name(kTraceScopeName);
  for (const auto& s : spans) {
    auto* span = scope_spans->add_spans();
    span->set_trace_id(bytes_of(s.context.trace_id));
    span->set_span_id(bytes_of(s.context.span_id));
    span->set_flags(kSampled);
    span->set_name(s.name);
    span->set_kind(tr::Span::SPAN_KIND_INTERNAL);
    span->set_start_time_unix_nano(static_cast<uint64_t>(s.start_unix_nano));
    span->set_end_time_unix_nano(static_cast<uint64_t>(s.end_unix_nano));
    add_fields(*span->mutable_attributes(), s.attributes);
  }
  return request;
}

}  // namespace zelk::core::observability
