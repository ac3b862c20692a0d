#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelk::desktop::platform {

// One HTTP request over libcurl with the system's root certificates.
// A request that carries a secret (a header marked secret, or body_secret) is
// only sent to https or loopback http URLs and never follows a redirect, so the
// secret cannot be replayed to another host.
struct HttpHeader {
  std::string name;
  std::string value;
  bool secret = false;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<HttpHeader> headers;
  std::optional<std::string> body;
  std::chrono::milliseconds timeout{10'000};
  bool body_secret = false;
  bool follow_redirects = false;  // ignored for requests that carry a secret
  size_t max_response_bytes = 8u << 20;
  // When set and it turns true, the transfer ends at once as a Transport error
  // ("request cancelled"): lets a loop stop at quit while a request hangs.
  std::shared_ptr<const std::atomic<bool>> cancel;

  bool carries_secret() const;
};

struct HttpResponse {
  long status = 0;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased

  std::optional<std::string_view> header(std::string_view lower_name) const;
};

struct HttpError {
  enum class Kind { Refused, Timeout, Transport };
  Kind kind = Kind::Transport;
  std::string message;  // already redacted; never holds a header value
};

std::expected<HttpResponse, HttpError> http_send(const HttpRequest& request);

// The base URL with trailing '/' removed, then the path.
std::string join_url(std::string_view base, std::string_view path);

// Percent-encoding of everything but ASCII letters, digits, '-', '_' and '~',
// for one path segment or query value ('.' too, so ".." cannot climb a path).
std::string percent_encode(std::string_view text);

}  // namespace zelk::desktop::platform
