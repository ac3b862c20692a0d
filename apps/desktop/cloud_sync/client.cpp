/*
 * Sends one push or pull to the sync service and turns each way it can fail into a
 * SyncClientError. Both calls build their URL and headers first, so a malformed token or an
 * oversized push is refused before send touches the network. send hands back an answer of whatever
 * status; the callers split off those outside 200-299 through answer_error and decode the rest.
 * Text from the service or the transport passes through the token scrub on its way into an error,
 * so a new error path needs that step too.
 */
#include "cloud_sync/client.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "platform/redact.hpp"
#include "cloud_sync/cloud_api.hpp"
#include "cloud_sync/retry_after.hpp"
#include "cloud_sync/secret_scrub.hpp"

namespace zelk::desktop::cloud_sync {
namespace {

// Tab (0x09) and bytes from 0x80 up pass. CR and LF fall in the refused range 0x0A to 0x1F, since
// either would end the header line early.
bool auth_byte_ok(unsigned char c) { return !(c <= 0x08 || (c >= 0x0A && c <= 0x1F) || c == 0x7F); }
// Written as what passes instead of what is refused, but it accepts the same bytes as
// auth_byte_ok.
bool key_byte_ok(unsigned char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E) || c >= 0x80; }

// Whatever the service echoes of the request, the token of the call never gets
// into an error text (and so never into a log line or an outbox row).
SyncClientError without_token(SyncClientError e, std::string_view token) {
  e.text = scrub_secret(e.text, token);
  return e;
}

SyncClientError answer_error(const platform::HttpResponse& res, std::string_view token) {
  // The scrub runs while the body is still as the service sent it; error_from_response then
  // redacts it and builds new text from it, so the finished error is scrubbed once more below.
  SyncClientError e = error_from_response(res.status, scrub_secret(res.body, token));
  if (e.kind == SyncClientErrorKind::Retryable) {
    // The current time goes in because Retry-After may hold an HTTP date as well as a number of
    // seconds. Other kinds of error leave retry_after empty even if the header is there.
    if (auto h = res.header("retry-after")) e.retry_after = parse_retry_after(*h, std::chrono::system_clock::now());
  }
  return without_token(std::move(e), token);
}

// A 2xx body that does not decode: the reader's message, without the bytes it quotes.
SyncClientError unreadable_answer(std::string_view message, std::string_view token) {
  return SyncClientError::json(scrub_secret(without_read_echo(message), token));
}

}  // namespace

std::string SyncClientError::display() const {
  // Without a default label, compilers can warn when a new kind is not handled; the return after
  // the switch serves only values outside the enum.
  switch (kind) {
    case SyncClientErrorKind::Retryable:
      return "retryable: " + text;
    case SyncClientErrorKind::Unauthorized:
      return "unauthorized";
    case SyncClientErrorKind::BadRequest:
      return "bad request: " + text;
    case SyncClientErrorKind::Conflict:
      return "conflict: " + text;
    case SyncClientErrorKind::NotFound:
      return "not found";
    case SyncClientErrorKind::UnexpectedStatus:
      return fmt::format("unexpected status: {}", number);
    case SyncClientErrorKind::Json:
      return "json: " + text;
    case SyncClientErrorKind::PayloadTooLarge:
      return fmt::format("payload too large: {} bytes (limit {})", number, kPushBodyLimit);
  }
  return text;
}

SyncClient SyncClient::from_env() { return SyncClient(cloud_api_base()); }

SyncClient::SyncClient(std::string base_url, std::chrono::milliseconds timeout)
    : base_url_(std::move(base_url)), timeout_(timeout), cancel_(std::make_shared<std::atomic<bool>>(false)) {}

std::expected<std::vector<platform::HttpHeader>, SyncClientError> auth_headers(std::string_view token) {
  std::string value = "Bearer ";
  value += token;
  // The fixed prefix passes the check, so a refusal is always due to the token.
  if (!std::ranges::all_of(value, [](char c) { return auth_byte_ok(static_cast<unsigned char>(c)); })) {
    return std::unexpected(SyncClientError::bad_request("malformed authorization token"));
  }
  return std::vector<platform::HttpHeader>{{"Authorization", std::move(value), true},
                                       {"Content-Type", "application/json"}};
}

SyncClientError error_from_response(long status, std::string_view raw_body) {
  const std::string body = platform::redact(raw_body);
  if (status == 400) return SyncClientError::bad_request(body);
  if (status == 401) return SyncClientError::unauthorized();
  if (status == 404) return SyncClientError::not_found();
  // Not a conflict in the sense of SyncClientErrorKind::Conflict, which comes from 422: the same
  // push may still succeed later.
  if (status == 409) return SyncClientError::retryable("409 still being processed: " + body);
  // Retryable, unlike the PayloadTooLarge that push reports for its own limit, which
  // worth_retrying rejects.
  if (status == 413) return SyncClientError::retryable("413 payload too large: " + body);
  if (status == 422) return SyncClientError::conflict(body);
  if (status == 429) {
    auto e = SyncClientError::retryable("429 rate limited: " + body);
    // SyncEngine::tick stops going through the projects once this is set, whereas a plain
    // retryable failure lets it go on.
    e.throttled = true;
    return e;
  }
  if (status >= 500 && status <= 599) {
    auto e = SyncClientError::retryable(fmt::format("{}: {}", status, body));
    // A 502 is retried without being throttled; of the 5xx statuses only 503 asks for less
    // traffic.
    e.throttled = status == 503;
    return e;
  }
  // Clamped before the cast, which would otherwise wrap: 70000 would be reported as 4464 instead
  // of 65535.
  return SyncClientError::unexpected_status(static_cast<uint16_t>(std::clamp<long>(status, 0, 65535)));
}

SyncClientError redacted_transport_error(const platform::HttpError& error) {
  return SyncClientError::retryable(platform::redact(error.message));
}

std::string form_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // The bytes must be unsigned: 0xC3 as a signed char would be negative and index before kHex. As
  // it is, 0xC3 gives kHex[12] and kHex[3], so "%C3", and a literal '+' becomes "%2B", distinct
  // from an encoded space.
  for (const unsigned char c : text) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

// An error here means that no answer arrived; a 404 or 500 is returned as a response, so callers
// must check the status. The time-out, redirect and cancel settings of the request are
// overwritten.
std::expected<platform::HttpResponse, SyncClientError> SyncClient::send(platform::HttpRequest request) const {
  // The built-in base never resolves: say what to configure instead of trying.
  if (auto refusal = unconfigured_cloud_api(base_url_)) return std::unexpected(SyncClientError::retryable(*refusal));
  request.timeout = timeout_;
  request.follow_redirects = false;  // never with a bearer token (http_send enforces it too)
  // The flag itself is shared, not its present value, so a cancel() during the request is seen by
  // http_send.
  request.cancel = cancel_;
  auto res = platform::http_send(request);
  if (!res) return std::unexpected(redacted_transport_error(res.error()));
  return std::move(*res);
}

std::expected<SyncPushResponse, SyncClientError> SyncClient::push(std::string_view token,
                                                                  std::string_view idempotency_key,
                                                                  const SyncPushRequest& request) const {
  auto body = write_push_request(request);
  if (!body) return std::unexpected(SyncClientError::json(body.error()));
  // Measured on the encoded body, the bytes that would be sent; exactly 2097152 still passes.
  if (body->size() > kPushBodyLimit) return std::unexpected(SyncClientError::payload_too_large(body->size()));
  const std::string url = platform::join_url(base_url_, kPushPath);
  auto headers = auth_headers(token);
  if (!headers) return std::unexpected(headers.error());
  if (!std::ranges::all_of(idempotency_key, [](char c) { return key_byte_ok(static_cast<unsigned char>(c)); })) {
    return std::unexpected(SyncClientError::bad_request("malformed idempotency-key (non-ASCII)"));
  }
  headers->push_back({"Idempotency-Key", std::string(idempotency_key)});
  auto res = send({.method = "POST", .url = url, .headers = std::move(*headers), .body = std::move(*body)});
  if (!res) return std::unexpected(without_token(res.error(), token));
  if (res->status < 200 || res->status > 299) return std::unexpected(answer_error(*res, token));
  auto decoded = read_push_response(res->body);
  // The service has answered 2xx by now and may have stored the push, so this must stay a kind
  // that worth_retrying accepts.
  if (!decoded) return std::unexpected(unreadable_answer(decoded.error(), token));
  return std::move(*decoded);
}

std::expected<SyncPullResponse, SyncClientError> SyncClient::pull(std::string_view token, std::string_view project_id,
                                                                  const std::optional<std::string>& cursor,
                                                                  uint32_t limit) const {
  std::string url = platform::join_url(base_url_, kPullPath);
  url += "?project_id=" + form_encode(project_id) + "&limit=" + std::to_string(limit);
  // No cursor leaves the parameter out altogether, while an empty one is still sent as "&since=".
  if (cursor) url += "&since=" + form_encode(*cursor);
  auto headers = auth_headers(token);
  if (!headers) return std::unexpected(headers.error());
  auto res = send({.method = "GET", .url = std::move(url), .headers = std::move(*headers)});
  if (!res) return std::unexpected(without_token(res.error(), token));
  if (res->status < 200 || res->status > 299) return std::unexpected(answer_error(*res, token));
  auto decoded = read_pull_response(res->body);
  if (!decoded) return std::unexpected(unreadable_answer(decoded.error(), token));
  return std::move(*decoded);
}

}  // namespace zelk::desktop::cloud_sync
