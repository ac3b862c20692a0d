#include "telemetry/posthog_client.hpp"

#include <chrono>
#include <vector>

#include <fmt/format.h>

#include "platform/http.hpp"
#include "platform/redact.hpp"
#include "telemetry/consent.hpp"
#include "zelk/core/log.hpp"
#include "zelk/core/strict_json.hpp"
#include "zelk/core/time.hpp"

namespace zelk::desktop {
namespace {

constexpr std::string_view kTarget = "zelk.telemetry";
constexpr int64_t kBatchSize = 100;
constexpr int64_t kSentRowsKept = 1000;
constexpr const char* kLibName = "zelk-desktop";
constexpr const char* kLibVersion = ZELK_VERSION;

std::string unquote(std::string s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return s;
}

struct Pending {
  int64_t id;
  std::string event;
  std::string properties;
  int64_t created_at;
};

std::expected<std::vector<Pending>, std::string> next_batch(db::DbPool& pool) {
  auto rows = pool.query(
      "SELECT id, event, properties_json, created_at FROM posthog_queue WHERE sent_at IS NULL ORDER BY id LIMIT ?1",
      {kBatchSize});
  if (!rows) return std::unexpected(rows.error().message);
  std::vector<Pending> out;
  for (const auto& r : *rows) {
    auto id = r.int64(0);
    auto ev = r.text(1);
    auto props = r.text(2);
    auto at = r.int64(3);
    if (!id || !ev || !props || !at) return std::unexpected(std::string("undecodable posthog_queue row"));
    out.push_back({*id, std::move(*ev), std::move(*props), *at});
  }
  return out;
}

}  // namespace

std::string posthog_batch_url(std::string_view endpoint) {
  std::string_view trimmed = endpoint;
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
  if (trimmed.ends_with("/batch")) return std::string(trimmed) + "/";
  return std::string(trimmed) + "/batch/";
}

nlohmann::json posthog_batch_event(std::string_view event, const nlohmann::json& properties,
                                   std::string_view distinct_id, int64_t created_at_ms) {
  nlohmann::json props = properties.is_object() ? properties : nlohmann::json{{"value", properties}};
  props["$lib"] = kLibName;
  props["$lib_version"] = kLibVersion;
  return {{"event", event},
          {"distinct_id", distinct_id},
          {"properties", std::move(props)},
          {"timestamp", core::rfc3339_from_ms(created_at_ms)}};
}

FlushReport telemetry_flush(TelemetryHandle& handle) {
  FlushReport report;
  std::lock_guard lock(handle.flush_mutex());
  auto& pool = handle.pool();
  auto fail = [&](std::string why) {
    report.error = platform::redact(why);
    core::log::warn(kTarget, fmt::format("telemetry flush failed: {}", report.error));
    return report;
  };

  if (!telemetry_opted_in(pool)) return report;
  const auto& key = handle.config().api_key;
  if (!key) return fail("ZELK_POSTHOG_KEY is not set");
  if (handle.config().endpoint == kDefaultPosthogEndpoint) {
    return fail("no analytics endpoint is configured: set ZELK_POSTHOG_ENDPOINT");
  }

  std::string distinct_id;
  if (auto row = pool.query_optional("SELECT value FROM settings WHERE key = ?1", {"telemetry_distinct_id"});
      row && *row) {
    if (auto v = (*row)->text(0)) distinct_id = unquote(*v);
  }
  if (distinct_id.empty()) return fail("no telemetry_distinct_id setting");

  const std::string url = posthog_batch_url(handle.config().endpoint);
  while (true) {
    auto batch = next_batch(pool);
    if (!batch) return fail(batch.error());
    if (batch->empty()) break;

    nlohmann::json events = nlohmann::json::array();
    for (const auto& p : *batch) {
      // Written by the queue itself, read by the one rule all the same.
      nlohmann::json props = core::parse_outside_json_sorted(p.properties).value_or(nlohmann::json::object());
      events.push_back(posthog_batch_event(p.event, props, distinct_id, p.created_at));
    }
    const nlohmann::json body = {{"api_key", *key}, {"batch", std::move(events)}};
    const int64_t first = batch->front().id;
    const int64_t last = batch->back().id;

    auto res = platform::http_send({.method = "POST",
                                .url = url,
                                .headers = {{"Content-Type", "application/json"}},
                                .body = body.dump(),
                                .timeout = handle.config().timeout,
                                .body_secret = true});
    std::string error;
    if (!res) {
      error = res.error().message;
    } else if (res->status < 200 || res->status > 299) {
      error = fmt::format("batch endpoint answered {}", res->status);
    }
    if (!error.empty()) {
      (void)pool.execute(
          "UPDATE posthog_queue SET attempts = attempts + 1, last_error = ?1 "
          "WHERE sent_at IS NULL AND id BETWEEN ?2 AND ?3",
          {platform::redact(error), first, last});
      return fail(error);
    }
    auto marked = pool.execute(
        "UPDATE posthog_queue SET sent_at = ?1, attempts = attempts + 1, last_error = NULL "
        "WHERE sent_at IS NULL AND id BETWEEN ?2 AND ?3",
        {core::now_ms(), first, last});
    if (!marked) return fail(marked.error().message);
    report.sent += *marked;
  }
  // Sent rows are history only; keep the most recent ones.
  (void)pool.execute(
      "DELETE FROM posthog_queue WHERE sent_at IS NOT NULL AND id < "
      "(SELECT id FROM posthog_queue WHERE sent_at IS NOT NULL ORDER BY id DESC LIMIT 1 OFFSET ?1)",
      {kSentRowsKept - 1});
  core::log::debug(kTarget, fmt::format("telemetry flush sent {} events", report.sent));
  return report;
}

}  // namespace zelk::desktop
