#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zelk::desktop::cloud_sync {

// The bodies exchanged with the sync API. The desktop writes push requests as
// compact JSON with keys in declaration order; everything else is only read.
// Reading is strict: a repeated key anywhere, a fraction or exponent where an
// integer belongs, a value outside its range or a missing required key makes
// the whole document invalid. Unknown keys are skipped.

// One changed row, pushed or pulled.
struct SyncRow {
  std::string table;
  std::string id;
  nlohmann::ordered_json payload;  // any JSON value; null counts as present
  int64_t lamport_clock = 0;
  std::string device_id;
  std::optional<int64_t> deleted_at;  // absent: a live row, and not written

  bool operator==(const SyncRow&) const = default;
};
using SyncPushRow = SyncRow;

struct SyncPushRequest {
  std::string project_id;
  std::string device_id;
  int64_t lamport_clock = 0;
  std::vector<SyncPushRow> rows;

  bool operator==(const SyncPushRequest&) const = default;
};

struct SyncConflict {
  std::optional<std::string> id;
  std::string table;
  std::optional<std::string> row_id;
  std::optional<nlohmann::ordered_json> winner;
  std::optional<std::string> error;
  std::optional<std::string> rejected;
};

struct SyncPushResponse {
  uint32_t accepted = 0;
  std::vector<SyncConflict> conflicts;  // a missing key reads as none
};

struct SyncPullResponse {
  std::vector<SyncRow> rows;
  std::optional<std::string> next_cursor;  // opaque; stored as the server sent it
  bool has_more = false;
};

// Compact JSON; the same bytes go into the push body and the outbox. Fails only
// on text that is not valid UTF-8, with the writer's message.
std::expected<std::string, std::string> write_push_request(const SyncPushRequest& request);

// Whitespace around the value is allowed; anything else after it is an error.
// Errors carry the reader's message (line and column for syntax faults) or name
// the offending key, e.g. "missing field `accepted`".
std::expected<SyncPushRequest, std::string> read_push_request(std::string_view text);
std::expected<SyncPushResponse, std::string> read_push_response(std::string_view text);
std::expected<SyncPullResponse, std::string> read_pull_response(std::string_view text);

}  // namespace zelk::desktop::cloud_sync
