#pragma once
// Where the log exporter sends: an http:// (plain text) or https:// (TLS) collector URL.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace zelk::core::observability {

inline constexpr std::string_view kDefaultOtlpEndpoint = "http://localhost:4317";

struct OtlpEndpoint {
  std::string host;    // as written, brackets kept for IPv6 literals
  uint16_t port = 0;   // the scheme's port when the URL names none
  bool tls = false;
  // "host:port", the gRPC channel target.
  std::string target() const;
};

// Accepts "http[s]://host[:port][/path]"; the path is ignored (gRPC has its own).
std::expected<OtlpEndpoint, std::string> parse_otlp_endpoint(std::string_view url);

// OTEL_EXPORTER_OTLP_ENDPOINT, or the default when unset or empty.
std::string otlp_endpoint_from_environment();

}  // namespace zelk::core::observability
