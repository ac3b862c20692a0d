/*
 * Splits a collector URL into host, port and TLS choice, and reads that URL from the environment.
 * Parsing goes from left to right: the scheme sets TLS and a default port, the authority is cut
 * off before any path, and a written port then replaces the default. Failures come back as text
 * that quotes the whole URL.
 */
#include "zelk/core/observability/otlp_endpoint.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>

namespace zelk::core::observability {
namespace {

// Only the text is lowered, so the prefix must be given in lower case.
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

bool host_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

}  // namespace

std::string OtlpEndpoint::target() const { return fmt::format("{}:{}", host, port); }

std::expected<OtlpEndpoint, std::string> parse_otlp_endpoint(std::string_view url) {
  const auto fail = [url](std::string_view reason) {
    return std::unexpected(fmt::format("invalid OTLP endpoint `{}`: {}", url, reason));
  };
  OtlpEndpoint out;
  std::string_view rest;
  if (starts_with_nocase(url, "https://")) {
    out.tls = true;
    out.port = 443;
    rest = url.substr(8);
  } else if (starts_with_nocase(url, "http://")) {
    out.port = 80;
    rest = url.substr(7);
  } else {
    return fail("the scheme must be http:// or https://");
  }
  // Without any of these characters the search gives npos and the rest is taken whole.
  // "[::1]:4317/v1/logs" is cut to "[::1]:4317".
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) return fail("user information is not supported");

  std::string_view host;
  std::string_view port;
  // An IPv6 literal holds colons of its own, so the port can only be looked for behind the closing
  // bracket.
  if (authority.starts_with('[')) {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return fail("unclosed IPv6 address");
    host = authority.substr(0, close + 1);
    // The check allows hex digits, colons and dots but does not parse the address: "[zz]" fails
    // here, while a wrong number of groups passes.
    const std::string_view inner = host.substr(1, host.size() - 2);
    if (inner.empty() || !std::all_of(inner.begin(), inner.end(), [](char c) {
          return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
        })) {
      return fail("malformed IPv6 address");
    }
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (!after.starts_with(':')) return fail("unexpected text after the IPv6 address");
      port = after.substr(1);
      if (port.empty()) return fail("empty port");
    }
  } else {
    const size_t colon = authority.find(':');
    // With no colon the count is npos and the whole authority is the host.
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) {
      port = authority.substr(colon + 1);
      if (port.empty()) return fail("empty port");
    }
    if (host.empty()) return fail("no host");
    if (!std::all_of(host.begin(), host.end(), host_char)) return fail("the host has characters a host name cannot have");
  }
  if (!port.empty()) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // The value is read into a wider type first, so 70000 is refused instead of wrapping when
    // narrowed to 16 bits. The end check refuses "12ab".
    if (ec != std::errc{} || end != port.data() + port.size() || value == 0 || value > 65535) {
      return fail("the port must be a number from 1 to 65535");
    }
    out.port = static_cast<uint16_t>(value);
  }
  out.host = std::string(host);
  return out;
}

std::string otlp_endpoint_from_environment() {
  const char* raw = std::getenv("OTEL_EXPORTER_OTLP_ENDPOINT");
  if (!raw || !*raw) return std::string(kDefaultOtlpEndpoint);
  return raw;
}

}  // namespace zelk::core::observability
