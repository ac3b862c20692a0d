/*
 * Asks the cloud service for a budget verdict on a squad and answers the caller after a short wait
 * at most. A missing sign-in is returned as an error; after that check, an unconfigured service, a
 * late answer, a failed send, a non-2xx status or an unreadable body all end in the same "allow"
 * fallback. The request runs as a runtime job that hands its answer back through a promise. The
 * JSON reader and writer are kept in step, so a verdict written out reads back the same.
 */
#include "budget/preflight.hpp"

#include <chrono>
#include <future>
#include <limits>
#include <memory>

#include <fmt/format.h>

#include "platform/http.hpp"
#include "platform/redact.hpp"
#include "cloud_sync/cloud_api.hpp"
#include "cloud_sync/session_token.hpp"
#include "state/app_state.hpp"
#include "state/runtime.hpp"
#include "telemetry/queue.hpp"
#include "zelk/core/log.hpp"
#include "zelk/core/strict_json.hpp"
#include "zelk/core/ulid.hpp"

namespace zelk::desktop::budget {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr std::string_view kTarget = "zelk.preflight";
constexpr std::string_view kTimeoutReason = "desktop_50ms_timeout";
// The caller's wait, as against the job's own limit below. The number also appears in
// kTimeoutReason, in the telemetry event and in the log text, which must change with it.
constexpr auto kDeadline = std::chrono::milliseconds(50);
constexpr auto kRequestTimeout = std::chrono::seconds(2);

// Has three outcomes: a missing or null member is a success holding nothing, a string is its
// value, and another type is an error that names the key but does not quote the value.
std::expected<std::optional<std::string>, std::string> opt_text(const json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) return std::unexpected(fmt::format("`{}` is not a string", key));
  return it->get<std::string>();
}

std::expected<std::optional<int64_t>, std::string> opt_i64(const json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return std::nullopt;
  // Negative integers are accepted, but 1.0 is a float to the JSON library and is refused.
  if (!it->is_number_integer()) return std::unexpected(fmt::format("`{}` is not an integer", key));
  // Without this check a value above the signed range, such as 2^63, would come out negative from
  // the conversion below.
  if (it->is_number_unsigned() && it->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    return std::unexpected(fmt::format("`{}` is out of range", key));
  }
  return it->get<int64_t>();
}

void put_opt(ordered_json& j, const char* key, const std::optional<std::string>& v) {
  if (v) j[key] = *v;
}

}  // namespace

ordered_json PreflightRequest::to_json() const {
  ordered_json j;
  j["project_id"] = project_id;
  j["template_kind"] = template_kind;
  j["task_count"] = task_count;
  if (provider) j["provider"] = *provider;
  return j;
}

ordered_json PreflightResponse::to_json() const {
  ordered_json j;
  j["verdict"] = verdict;
  if (projected_cost_cents) j["projected_cost_cents"] = *projected_cost_cents;
  // Unlike the other optional fields, this one is written as null when it is empty and is not left
  // out. opt_i64 reads null and missing alike, so the round trip holds.
  j["envelope_remaining_cents"] = envelope_remaining_cents ? ordered_json(*envelope_remaining_cents) : ordered_json();
  j["cohort_size"] = cohort_size;
  j["cohort_kind"] = cohort_kind;
  put_opt(j, "override_token", override_token);
  put_opt(j, "confirmation_token", confirmation_token);
  put_opt(j, "expires_at", expires_at);
  put_opt(j, "reason", reason);
  put_opt(j, "warning", warning);
  return j;
}

// Stops at the first problem and returns its reason. Members not looked up here are ignored, and
// the verdict can be any string: it is not compared with a list of known ones.
std::expected<PreflightResponse, std::string> parse_preflight_response(std::string_view body) {
  auto parsed = core::parse_outside_json_sorted(body);
  if (!parsed) {
    // The reader's own syntax errors quote the body; the others name only a repeated key.
    if (parsed.error().starts_with("[json.exception")) return std::unexpected(std::string("not JSON"));
    return std::unexpected(fmt::format("not JSON: {}", parsed.error()));
  }
  const json& doc = *parsed;
  if (!doc.is_object()) return std::unexpected(std::string("not a JSON object"));
  PreflightResponse r;
  auto verdict = doc.find("verdict");
  if (verdict == doc.end() || !verdict->is_string()) return std::unexpected(std::string("`verdict` missing or not a string"));
  r.verdict = verdict->get<std::string>();
  auto size = doc.find("cohort_size");
  // The unsigned test already refuses negatives and fractions; the limit then lets 4294967295
  // through and refuses 4294967296, which the cast would turn into 0.
  if (size == doc.end() || !size->is_number_unsigned() || size->get<uint64_t>() > std::numeric_limits<uint32_t>::max()) {
    return std::unexpected(std::string("`cohort_size` missing or not a u32"));
  }
  r.cohort_size = static_cast<uint32_t>(size->get<uint64_t>());
  auto kind = doc.find("cohort_kind");
  if (kind == doc.end() || !kind->is_string()) return std::unexpected(std::string("`cohort_kind` missing or not a string"));
  r.cohort_kind = kind->get<std::string>();
  // Each key is paired with a pointer to its field in r, so one loop checks and fills them all. A
  // missing key simply leaves its field empty.
  for (auto [key, slot] : {std::pair{"projected_cost_cents", &r.projected_cost_cents},
                           std::pair{"envelope_remaining_cents", &r.envelope_remaining_cents}}) {
    auto v = opt_i64(doc, key);
    if (!v) return std::unexpected(v.error());
    *slot = *v;
  }
  for (auto [key, slot] : {std::pair{"override_token", &r.override_token},
                           std::pair{"confirmation_token", &r.confirmation_token}, std::pair{"expires_at", &r.expires_at},
                           std::pair{"reason", &r.reason}, std::pair{"warning", &r.warning}}) {
    auto v = opt_text(doc, key);
    if (!v) return std::unexpected(v.error());
    *slot = *v;
  }
  return r;
}

// Serves every fallback path with the same text, so what caused a particular fallback is found in
// the log and not in the verdict.
PreflightResponse preflight_fallback() {
  PreflightResponse r;
  r.verdict = "allow";
  r.cohort_size = 0;
  r.cohort_kind = "desktop_timeout_fallback";
  r.reason = std::string(kTimeoutReason);
  r.warning = "Preflight skipped due to network latency; squad will proceed with monitoring.";
  return r;
}

// state.db must be set, as it is dereferenced before anything else is checked. The sign-in check
// comes before the configuration check, so a signed-out user gets the error even when no service
// is configured.
std::expected<PreflightResponse, CommandError> squad_budget_preflight(AppState& state, const PreflightRequest& req) {
  const std::string base = cloud_sync::cloud_api_base();
  auto token = cloud_sync::cloud_session_token(*state.db);
  if (!token || token->empty()) return std::unexpected(CommandError::validation("auth", "Not signed in"));
  if (auto refusal = cloud_sync::unconfigured_cloud_api(base)) {
    core::log::warn(kTarget, "preflight: cloud API not configured; returning fail-open fallback", {{"err", *refusal}});
    return preflight_fallback();
  }

  // The idempotency key is new on every call, so two calls with equal requests are distinct to the
  // service.
  platform::HttpRequest http{.method = "POST",
                         .url = platform::join_url(base, "/v1/audit/budget/preflight"),
                         .headers = {{"Authorization", "Bearer " + *token, true},
                                     {"Idempotency-Key", core::Ulid::generate().to_string()},
                                     {"Content-Type", "application/json"}},
                         .body = req.to_json().dump(),
                         .timeout = kRequestTimeout};

  // The send runs as a job of the runtime so the answer can be abandoned at the
  // deadline; the client's own 2 s time-out bounds the job, and the runtime's
  // shutdown waits for it, so no send outlives the program's state. A runtime
  // already shut down runs nothing: the deadline then gives the fallback.
  auto promise = std::make_shared<std::promise<std::expected<platform::HttpResponse, platform::HttpError>>>();
  // The promise is shared between this function and the job. A job that finishes after the
  // deadline can still store its answer, which is then discarded. If the job is dropped without
  // running, the copy held here keeps the promise unbroken, so the wait runs out normally and
  // get() does not throw.
  auto answer = promise->get_future();
  if (state.runtime) {
    state.runtime->spawn([promise, http = std::move(http)] { promise->set_value(platform::http_send(http)); });
  }

  if (answer.wait_for(kDeadline) != std::future_status::ready) {
    // Only the deadline path is reported to telemetry; the other fallbacks are just logged.
    telemetry_enqueue(state, "desktop_timeout_fallback",
                      json{{"command", "squad_budget_preflight"}, {"reason", kTimeoutReason}, {"timeout_ms", 50}});
    core::log::warn(kTarget, "preflight: desktop_50ms_timeout reached; returning fail-open fallback",
                    {{"timeout_ms", 50}});
    return preflight_fallback();
  }
  auto res = answer.get();
  if (!res) {
    core::log::warn(kTarget, "preflight: request send failed; returning fail-open fallback",
                    {{"err", platform::redact(res.error().message)}});
    return preflight_fallback();
  }
  // Checked before the body is read, so a JSON body sent with an error status is never taken for a
  // verdict. A redirect such as 302 counts as a failure too.
  if (res->status < 200 || res->status > 299) {
    core::log::warn(kTarget, "preflight: cloud responded non-2xx; returning fail-open fallback",
                    {{"status", res->status}});
    return preflight_fallback();
  }
  auto parsed = parse_preflight_response(res->body);
  if (!parsed) {
    core::log::warn(kTarget, "preflight: response JSON parse failed; returning fail-open fallback",
                    {{"err", parsed.error()}});
    return preflight_fallback();
  }
  // The service's verdict is passed on as it stands, including one that does not allow the squad;
  // acting on it is left to the caller.
  return std::move(*parsed);
}

}  // namespace zelk::desktop::budget
