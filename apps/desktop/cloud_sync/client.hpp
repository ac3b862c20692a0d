#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http.hpp"
#include "cloud_sync/wire.hpp"

namespace zelk::desktop::cloud_sync {

enum class SyncClientErrorKind {
  Retryable,         // keep the work for a later tick
  Unauthorized,      // the session token was refused
  BadRequest,
  Conflict,
  NotFound,
  UnexpectedStatus,
  Json,
  PayloadTooLarge,
};

// Why a sync call failed. Texts from outside (transport errors, error bodies,
// the reader's messages on 2xx bodies) have passed through redact, and have the
// session token of the call scrubbed out, before they land here.
struct SyncClientError {
  SyncClientErrorKind kind;
  std::string text;     // Retryable, BadRequest, Conflict, Json
  uint64_t number = 0;  // UnexpectedStatus: the status; PayloadTooLarge: the size
  // Retryable answers with a usable Retry-After header: how long the service asked to wait.
  std::optional<std::chrono::seconds> retry_after;
  // 429 or 503: the service asked for less traffic; nothing more goes to it until the wait is over.
  bool throttled = false;

  static SyncClientError retryable(std::string t) { return {SyncClientErrorKind::Retryable, std::move(t)}; }
  static SyncClientError unauthorized() { return {SyncClientErrorKind::Unauthorized, {}}; }
  static SyncClientError bad_request(std::string t) { return {SyncClientErrorKind::BadRequest, std::move(t)}; }
  static SyncClientError conflict(std::string t) { return {SyncClientErrorKind::Conflict, std::move(t)}; }
  static SyncClientError not_found() { return {SyncClientErrorKind::NotFound, {}}; }
  static SyncClientError unexpected_status(uint16_t s) { return {SyncClientErrorKind::UnexpectedStatus, {}, s}; }
  static SyncClientError json(std::string t) { return {SyncClientErrorKind::Json, std::move(t)}; }
  static SyncClientError payload_too_large(uint64_t n) { return {SyncClientErrorKind::PayloadTooLarge, {}, n}; }

  // "retryable: {}", "unauthorized", "bad request: {}", "conflict: {}", "not found",
  // "unexpected status: {}", "json: {}", "payload too large: {} bytes (limit 2097152)".
  std::string display() const;
  // Worth trying again later, under the same key for a push: a retryable failure,
  // or a 2xx answer that does not read (the service may have taken the push).
  bool worth_retrying() const { return kind == SyncClientErrorKind::Retryable || kind == SyncClientErrorKind::Json; }
  bool operator==(const SyncClientError&) const = default;
};

inline constexpr size_t kPushBodyLimit = 2'097'152;
inline constexpr std::chrono::milliseconds kSyncRequestTimeout{15'000};
inline constexpr std::string_view kPushPath = "/v1/sync/push";
inline constexpr std::string_view kPullPath = "/v1/sync/pull";

// The client of the sync API. Immutable once built; copies share the cancel
// flag, so cancel() ends the requests of every copy (used at quit).
class SyncClient {
 public:
  // The base URL from ZELK_CLOUD_API_URL, or the built-in one.
  static SyncClient from_env();
  // Tests pass a shorter time-out; there is always one.
  explicit SyncClient(std::string base_url, std::chrono::milliseconds timeout = kSyncRequestTimeout);

  // POST /v1/sync/push with the given Idempotency-Key. Never retries.
  std::expected<SyncPushResponse, SyncClientError> push(std::string_view token, std::string_view idempotency_key,
                                                        const SyncPushRequest& request) const;
  // GET /v1/sync/pull?project_id=..&limit=..[&since=..]. Never retries.
  std::expected<SyncPullResponse, SyncClientError> pull(std::string_view token, std::string_view project_id,
                                                        const std::optional<std::string>& cursor,
                                                        uint32_t limit) const;

  const std::string& base_url() const { return base_url_; }
  // Ends requests in flight as Retryable ("request cancelled") and refuses new ones.
  void cancel() const { cancel_->store(true); }
  bool cancelled() const { return cancel_->load(); }
  // Set once cancel() was called: the program is quitting, and work that would
  // wait (for a request or for a database lock) gives up.
  const std::atomic<bool>* stop_flag() const { return cancel_.get(); }

 private:
  std::expected<platform::HttpResponse, SyncClientError> send(platform::HttpRequest request) const;

  std::string base_url_;
  std::chrono::milliseconds timeout_;
  std::shared_ptr<std::atomic<bool>> cancel_;
};

// Authorization and Content-Type; a token with a control byte (other than tab)
// is refused with BadRequest("malformed authorization token") and nothing is sent.
std::expected<std::vector<platform::HttpHeader>, SyncClientError> auth_headers(std::string_view token);

// A response whose status lies outside 200-299, mapped (body redacted first; the
// calls scrub their token from it before):
// 400 BadRequest, 401 Unauthorized, 404 NotFound, 409 Retryable("409 still being
// processed: {body}"; the first request under that Idempotency-Key has not
// finished, so the same key goes again later), 413 Retryable("413 payload too
// large: {body}"), 422 Conflict, 429 Retryable("429 rate limited: {body}"),
// 5xx Retryable("{status}: {body}"), anything else UnexpectedStatus. 429 and 503
// are marked throttled.
SyncClientError error_from_response(long status, std::string_view body);

// Retryable with the library's text passed through redact.
SyncClientError redacted_transport_error(const platform::HttpError& error);

// application/x-www-form-urlencoded: space as '+', letters, digits and "*-._" kept.
std::string form_encode(std::string_view text);

}  // namespace zelk::desktop::cloud_sync
