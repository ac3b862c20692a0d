/*
 * Holds what calls to the git hosts share: base addresses, token account names, URL encoding,
 * authorization values and a request with common settings. Text that ends up in a URL path is
 * either encoded whole by percent_encode_component or split at slashes by encode_path_segments,
 * and both use encode_into for the bytes. A self-hosted GitLab's host must pass is_plain_host
 * before it gets a token account. The functions keep no state of their own.
 */
#include "host_access.hpp"

#include <array>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "byok/endpoints.hpp"

namespace zelk::desktop::git_ops {

namespace {

// Spelled out as ASCII ranges because isalnum depends on the locale and could let other bytes
// through unencoded.
bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

void encode_into(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // The bytes must be unsigned: as a signed char, 0xCE would be negative and `c >> 4` would index
  // before the start of kHex. As it is, 0xCE gives "%CE".
  for (unsigned char c : text) {
    if (unreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
}

// Dot segments cannot be made harmless by encoding, since '.' is left as it is and URL handling
// may resolve ".." to the parent path. They are refused instead.
bool bad_segment(std::string_view s) { return s.empty() || s == "." || s == ".."; }

}  // namespace

std::string github_api_base() { return byok::endpoint_base("github", "https://api.github.com"); }
std::string gitlab_cloud_base() { return byok::endpoint_base("gitlab", "https://gitlab.com"); }
// The version is part of this base, whereas the GitLab callers add "/api/v4" themselves.
std::string bitbucket_api_base() { return byok::endpoint_base("bitbucket", "https://api.bitbucket.org/2.0"); }

std::string host_api_base(const GitProvider& p) {
  switch (p.kind) {
    case GitProvider::Kind::GitHub: return github_api_base();
    case GitProvider::Kind::GitLab: return gitlab_cloud_base();
    // The host is used as it stands, port included. Its form is checked in host_token_account, not
    // here.
    case GitProvider::Kind::GitLabSelfHosted: return "https://" + p.host;
    case GitProvider::Kind::Bitbucket: return bitbucket_api_base();
  }
  return {};
}

bool is_plain_host(std::string_view host) {
  std::string_view name = host;
  std::string_view port;
  if (host.starts_with('[')) {
    auto close = host.find(']');
    // close == 1 is "[]", brackets with no address in them.
    if (close == std::string_view::npos || close == 1) return false;
    for (char c : host.substr(1, close - 1)) {
      bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
      if (!ok) return false;
    }
    auto rest = host.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port = rest.substr(1);
      if (port.empty()) return false;
    }
    // The address was checked above, so only the port is left for the shared checks at the end.
    name = {};
  } else {
    // Splitting at the first colon sends a second one into the port: "a:1:2" gives port "1:2",
    // which fails the digit check. A bare IPv6 address fails too and needs its brackets.
    auto colon = host.find(':');
    if (colon != std::string_view::npos) {
      name = host.substr(0, colon);
      port = host.substr(colon + 1);
      if (port.empty()) return false;
    }
    if (name.empty() || name.front() == '.' || name.front() == '-') return false;
    for (char c : name) {
      bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
      if (!ok) return false;
    }
  }
  // Five digits are enough for the highest port, 65535. Without a port the view is empty and
  // passes both checks.
  if (port.size() > 5) return false;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::optional<std::string> host_token_account(const GitProvider& p) {
  switch (p.kind) {
    case GitProvider::Kind::GitHub: return std::string("git:github");
    case GitProvider::Kind::GitLab: return std::string("git:gitlab");
    case GitProvider::Kind::GitLabSelfHosted:
      if (!is_plain_host(p.host)) return std::nullopt;
      // The port is part of the account name, so two servers on one host with different ports have
      // separate tokens.
      return "git:gitlab:" + p.host;
    case GitProvider::Kind::Bitbucket: return std::string("git:bitbucket");
  }
  return std::nullopt;
}

std::string percent_encode_component(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  encode_into(out, text);
  return out;
}

std::expected<std::string, CommandError> encode_path_segments(std::string_view text, std::string_view field) {
  std::string out;
  out.reserve(text.size());
  size_t start = 0;
  // Each round handles one segment, the last one included, so the check also sees the empty
  // segment after a trailing slash. For "a/" the rounds see "a" and then "", and the second is
  // refused. An empty text is one empty segment and is refused as well.
  while (true) {
    auto slash = text.find('/', start);
    auto seg = text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (bad_segment(seg)) {
      return std::unexpected(CommandError::validation(
          std::string(field), fmt::format("{} must not have an empty, `.` or `..` path segment", field)));
    }
    encode_into(out, seg);
    if (slash == std::string_view::npos) break;
    out += '/';
    start = slash + 1;
  }
  return out;
}

std::string bitbucket_authorization(std::string_view token) {
  auto colon = token.find(':');
  if (colon == std::string_view::npos) return fmt::format("Bearer {}", token);
  // Base64 writes 4 characters for every 3 bytes begun, and EVP_EncodeBlock adds a terminating
  // NUL, hence the + 1. "me:p:w" has 6 bytes, so the buffer holds 9 and the resize below cuts it
  // to the 8 characters written.
  std::string encoded(4 * ((token.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                          reinterpret_cast<const unsigned char*>(token.data()), static_cast<int>(token.size()));
  encoded.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return "Basic " + encoded;
}

// The views point to string literals and stay valid for the whole run.
std::string_view http_reason_phrase(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "<unknown status code>";
  }
}

// Appends without looking for headers already present, so calling it twice on one request would
// double them.
void add_github_headers(platform::HttpRequest& req, std::string_view token) {
  req.headers.push_back({"Authorization", fmt::format("Bearer {}", token), true});
  req.headers.push_back({"User-Agent", "zelk-desktop", false});
  req.headers.push_back({"Accept", "application/vnd.github+json", false});
  req.headers.push_back({"X-GitHub-Api-Version", "2022-11-28", false});
}

platform::HttpRequest host_request(std::string method, std::string url) {
  platform::HttpRequest req;
  req.method = std::move(method);
  req.url = std::move(url);
  req.timeout = std::chrono::milliseconds(0);  // none of its own (libcurl: 0 = no limit)
  // A redirect comes back as its 3xx status, so the token header is not carried on to an address
  // the host names.
  req.follow_redirects = false;
  return req;
}

CommandError http_error(const platform::HttpError& e) { return CommandError::http(e.message); }

std::expected<void, CommandError> check_path_segments(std::string_view text, std::string_view field) {
  // Runs the encoder and drops its text, so that checking and encoding cannot disagree about which
  // segments are allowed. Callers that encode the value as one component use this first.
  auto encoded = encode_path_segments(text, field);
  if (!encoded) return std::unexpected(encoded.error());
  return {};
}

}  // namespace zelk::desktop::git_ops
