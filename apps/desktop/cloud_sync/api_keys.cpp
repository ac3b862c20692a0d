#include "cloud_sync/api_keys.hpp"

#include <chrono>
#include <initializer_list>
#include <optional>

#include <fmt/format.h>

#include "platform/http.hpp"
#include "platform/redact.hpp"
#include "cloud_sync/cloud_api.hpp"
#include "cloud_sync/service_json.hpp"
#include "cloud_sync/session_token.hpp"
#include "zelk/core/log.hpp"
#include "zelk/core/ulid.hpp"

namespace zelk::desktop::cloud_sync {
namespace {

using nlohmann::ordered_json;
constexpr std::string_view kTarget = "zelk.byok";

ApiKeyError auth(std::string m) { return {"auth", std::move(m)}; }
ApiKeyError network(std::string m) { return {"network", std::move(m)}; }
ApiKeyError http(std::string m) { return {"http", std::move(m)}; }
ApiKeyError id_error(std::string m) { return {"id", std::move(m)}; }

ApiKeyError unexpected_status(long status) { return http(fmt::format("Unexpected status: {}", status)); }

std::string_view trim(std::string_view s) { return trim_white_space(s); }

size_t code_points(std::string_view s) {
  size_t n = 0;
  for (const unsigned char c : s) n += (c & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

// One call to the cloud API with the session token. 401 is "session expired";
// other statuses outside 2xx are handed back for the caller to map.
struct Answer {
  long status;
  std::string body;
};

std::expected<Answer, ApiKeyError> call(db::DbPool& pool, std::string method, std::string path,
                                        std::optional<std::string> body) {
  auto token = cloud_session_token(pool);
  if (!token) return std::unexpected(auth("Not signed in"));
  const std::string base = cloud_api_base();
  if (auto refusal = unconfigured_cloud_api(base)) return std::unexpected(network(*refusal));
  platform::HttpRequest req{.method = std::move(method),
                        .url = platform::join_url(base, path),
                        .headers = {{"Authorization", "Bearer " + *token, true},
                                    {"Content-Type", "application/json"},
                                    {"Accept", "application/json"}},
                        .body = std::move(body),
                        .timeout = std::chrono::seconds(10)};
  if (req.method != "GET") req.headers.push_back({"Idempotency-Key", core::Ulid::generate().to_string()});
  auto res = platform::http_send(req);
  if (!res) return std::unexpected(network(platform::redact(res.error().message)));
  if (res->status == 401) return std::unexpected(auth("Session expired — sign in again"));
  return Answer{res->status, std::move(res->body)};
}

// Read strictly: a repeated key, trailing text or a NUL byte is refused, not
// silently resolved one way or the other.
std::expected<ordered_json, ApiKeyError> parse_object(const std::string& body) {
  auto j = read_service_object(body);
  if (!j) {
    if (j.error().starts_with("duplicate field at ")) {
      return std::unexpected(http("Unexpected response from the cloud service: " + j.error()));
    }
    return std::unexpected(http("Unexpected response from the cloud service: not a JSON object"));
  }
  return std::move(*j);
}

// The named members in this order; a missing one reads as null.
ordered_json pick(const ordered_json& from, std::initializer_list<const char*> keys) {
  ordered_json out = ordered_json::object();
  for (const char* k : keys) {
    auto it = from.find(k);
    out[k] = it != from.end() ? *it : ordered_json(nullptr);
  }
  return out;
}

}  // namespace

std::expected<ordered_json, ApiKeyError> list_api_keys(db::DbPool& pool) {
  auto answer = call(pool, "GET", "/v1/api-keys", std::nullopt);
  if (!answer) return std::unexpected(answer.error());
  if (answer->status < 200 || answer->status > 299) return std::unexpected(unexpected_status(answer->status));
  auto body = parse_object(answer->body);
  if (!body) return std::unexpected(body.error());
  if (!body->contains("rows") || !(*body)["rows"].is_array()) {
    return std::unexpected(http("Unexpected response from the cloud service: no rows"));
  }
  ordered_json rows = ordered_json::array();
  for (const auto& row : (*body)["rows"]) {
    if (!row.is_object()) return std::unexpected(http("Unexpected response from the cloud service: a row is not an object"));
    rows.push_back(pick(row, {"id", "name", "prefix", "created_at", "last_used_at", "revoked_at", "created_by_user_id"}));
  }
  ordered_json out;
  out["rows"] = std::move(rows);
  out["next_cursor"] = body->contains("next_cursor") ? ordered_json((*body)["next_cursor"]) : ordered_json(nullptr);
  return out;
}

std::expected<ordered_json, ApiKeyError> create_api_key(db::DbPool& pool, std::string_view name) {
  const std::string_view trimmed = trim(name);
  if (trimmed.empty()) return std::unexpected(id_error("Key name cannot be empty"));
  if (code_points(trimmed) > kApiKeyNameMax) return std::unexpected(id_error("Key name exceeds 100 characters"));
  const std::string body = nlohmann::json{{"name", trimmed}}.dump();
  auto answer = call(pool, "POST", "/v1/api-keys", body);
  if (!answer) return std::unexpected(answer.error());
  if (answer->status < 200 || answer->status > 299) return std::unexpected(unexpected_status(answer->status));
  auto created = parse_object(answer->body);
  if (!created) return std::unexpected(created.error());
  if (!created->contains("key") || !(*created)["key"].is_string()) {
    return std::unexpected(http("Unexpected response from the cloud service: no key"));
  }
  auto out = pick(*created, {"id", "name", "prefix", "key", "created_at"});
  core::log::info(kTarget,
                  fmt::format("organisation API key created (id {}, prefix {})", out["id"].dump(), out["prefix"].dump()));
  return out;
}

std::expected<ordered_json, ApiKeyError> revoke_api_key(db::DbPool& pool, std::string_view id) {
  const std::string_view trimmed = trim(id);
  if (trimmed.empty()) return std::unexpected(id_error("API key id cannot be empty"));
  // The id is outside input: encoded so that it names one path segment and nothing else.
  auto answer = call(pool, "DELETE", "/v1/api-keys/" + platform::percent_encode(trimmed), std::nullopt);
  if (!answer) return std::unexpected(answer.error());
  if (answer->status == 404) return std::unexpected(id_error("Key not found"));
  if (answer->status < 200 || answer->status > 299) return std::unexpected(unexpected_status(answer->status));
  if (answer->status == 204 || trim(answer->body).empty()) {
    return ordered_json{{"id", std::string(trimmed)}, {"revoked_at", nullptr}};
  }
  auto revoked = parse_object(answer->body);
  if (!revoked) return std::unexpected(revoked.error());
  core::log::info(kTarget, fmt::format("organisation API key revoked (id {})",
                                       nlohmann::json(std::string(trimmed))
                                           .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
  return pick(*revoked, {"id", "revoked_at"});
}

}  // namespace zelk::desktop::cloud_sync
