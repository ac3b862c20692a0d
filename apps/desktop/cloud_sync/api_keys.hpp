#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "db/db_pool.hpp"

namespace zelk::desktop::cloud_sync {

// The failure of an organisation API-key call as the page receives it:
// {code, message} with code auth, network, http or id.
struct ApiKeyError {
  std::string code;
  std::string message;
  nlohmann::ordered_json to_json() const { return {{"code", code}, {"message", message}}; }
  bool operator==(const ApiKeyError&) const = default;
};

inline constexpr size_t kApiKeyNameMax = 100;  // characters

// GET /v1/api-keys → {rows: [ApiKey], next_cursor}.
std::expected<nlohmann::ordered_json, ApiKeyError> list_api_keys(db::DbPool& pool);
// POST /v1/api-keys {name} → {id, name, prefix, key, created_at}. The name is
// trimmed and must hold 1 to 100 characters. The key is never logged.
std::expected<nlohmann::ordered_json, ApiKeyError> create_api_key(db::DbPool& pool, std::string_view name);
// DELETE /v1/api-keys/{id} → {id, revoked_at}. The id travels percent-encoded.
std::expected<nlohmann::ordered_json, ApiKeyError> revoke_api_key(db::DbPool& pool, std::string_view id);

}  // namespace zelk::desktop::cloud_sync
