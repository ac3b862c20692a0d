// The HTTP transport over libcurl, built into the module that http_send opens on first use
// (libcurl and the libraries it brings are then mapped only by a process that sends).
#include "platform/http_transport.hpp"

#include <algorithm>
#include <cstdlib>
#include <cctype>
#include <memory>
#include <mutex>

#include <curl/curl.h>
#include <fmt/format.h>

#include "platform/redact.hpp"
#include "platform/url_policy.hpp"

namespace zelk::desktop::platform {
namespace {

// Test builds may trust one more certificate, named by ZELK_TEST_CA_FILE (a
// self-signed stand-in's); release builds trust only the system's roots.
std::optional<std::string> test_ca_file() {
#ifdef ZELK_TEST_SEAMS
  if (const char* v = std::getenv("ZELK_TEST_CA_FILE"); v && *v) return std::string(v);
#endif
  return std::nullopt;
}


void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// What the transfer's callbacks write to. They run inside libcurl: nothing may unwind
// through it, so a failure is noted here and the transfer aborted.
struct Sink {
  HttpResponse* response;
  size_t limit;
  bool overflow = false;  // the body passed `limit`; libcurl bounds the headers itself
  bool failed = false;    // an allocation failed
};

size_t on_body(char* data, size_t size, size_t n, void* user) noexcept {
  auto* sink = static_cast<Sink*>(user);
  const size_t len = size * n;
  if (sink->response->body.size() + len > sink->limit) {
    sink->overflow = true;
    return 0;  // aborts the transfer
  }
  try {
    sink->response->body.append(data, len);
  } catch (...) {
    sink->failed = true;
    return 0;
  }
  return len;
}

size_t on_header(char* data, size_t size, size_t n, void* user) noexcept {
  auto* sink = static_cast<Sink*>(user);
  HttpResponse* response = sink->response;
  const size_t len = size * n;
  std::string_view line(data, len);
  if (line.starts_with("HTTP/")) {
    response->headers.clear();  // a new response (after 100-continue)
    return len;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return len;
  try {
    std::string name(line.substr(0, colon));
    std::ranges::transform(name, name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) value.remove_suffix(1);
    response->headers.emplace_back(std::move(name), std::string(value));
  } catch (...) {
    sink->failed = true;
    return 0;
  }
  return len;
}

bool ascii_alnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool header_value_ok(std::string_view v) {
  return std::ranges::none_of(v, [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

bool header_name_ok(std::string_view n) {
  return !n.empty() && std::ranges::all_of(n, [](unsigned char c) {
    return ascii_alnum(c) || c == '-' || c == '_';
  });
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* cancel = static_cast<const std::atomic<bool>*>(user);
  return cancel->load() ? 1 : 0;
}

HttpError transport(std::string text) { return {HttpError::Kind::Transport, redact(text)}; }

}  // namespace

std::expected<HttpResponse, HttpError> curl_send(const HttpRequest& request) {
  const bool secret = request.carries_secret();
  if (secret) {
    if (auto ok = check_secret_url(request.url); !ok) {
      return std::unexpected(HttpError{HttpError::Kind::Refused, ok.error()});
    }
  }
  global_init();
  std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
  if (!curl) return std::unexpected(transport("could not create an HTTP handle"));

  curl_slist* raw_list = nullptr;
  for (const auto& h : request.headers) {
    if (!header_name_ok(h.name)) return std::unexpected(HttpError{HttpError::Kind::Refused, "malformed header name"});
    if (!header_value_ok(h.value)) {
      return std::unexpected(HttpError{HttpError::Kind::Refused, fmt::format("malformed value for header {}", h.name)});
    }
    const std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
    curl_slist* next = curl_slist_append(raw_list, line.c_str());
    if (!next) {
      curl_slist_free_all(raw_list);
      return std::unexpected(transport("out of memory"));
    }
    raw_list = next;
  }
  // Bodies go in one piece: no 100-continue round trip.
  raw_list = curl_slist_append(raw_list, "Expect:");
  std::unique_ptr<curl_slist, ListDeleter> list(raw_list);

  HttpResponse response;
  Sink sink{&response, request.max_response_bytes};
  char errbuf[CURL_ERROR_SIZE] = {0};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  const auto ca_file = test_ca_file();
  if (ca_file) curl_easy_setopt(c, CURLOPT_CAINFO, ca_file->c_str());
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &sink);
  if (request.cancel) {
    if (request.cancel->load()) return std::unexpected(transport("request cancelled"));
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(request.cancel.get()));
  }
  const bool follow = request.follow_redirects && !secret;
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
  if (follow) {
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  }

  if (request.method == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.body) {
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body->data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
  } else if (request.method == "POST" || request.method == "PUT" || request.method == "PATCH") {
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
  }

  const CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    if (sink.overflow) return std::unexpected(transport(fmt::format("response body exceeds {} bytes", sink.limit)));
    if (sink.failed) return std::unexpected(transport("out of memory"));
    if (rc == CURLE_ABORTED_BY_CALLBACK) return std::unexpected(transport("request cancelled"));
    if (rc == CURLE_OPERATION_TIMEDOUT) {
      return std::unexpected(HttpError{HttpError::Kind::Timeout,
                                       fmt::format("request timed out after {} ms", request.timeout.count())});
    }
    const std::string detail = errbuf[0] != '\0' ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    return std::unexpected(transport(detail));
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

}  // namespace zelk::desktop::platform

extern "C" __attribute__((visibility("default"))) bool zelk_http_send_v1(
    const zelk::desktop::platform::HttpRequest& request,
    std::expected<zelk::desktop::platform::HttpResponse, zelk::desktop::platform::HttpError>& out) noexcept {
  using zelk::desktop::platform::HttpError;
  try {
    out = zelk::desktop::platform::curl_send(request);
    return true;
  } catch (const std::exception& e) {
    out = std::unexpected(HttpError{HttpError::Kind::Transport, zelk::desktop::platform::redact(e.what())});
  } catch (...) {
    out = std::unexpected(HttpError{HttpError::Kind::Transport, "the HTTP transport failed"});
  }
  return false;
}

static_assert(std::is_same_v<decltype(&zelk_http_send_v1), zelk::desktop::platform::HttpSendFn>);
