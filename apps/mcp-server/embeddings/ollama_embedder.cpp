#include "embeddings/ollama_embedder.hpp"

#include "util/bounded_json.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <mutex>
#include <nlohmann/json.hpp>

namespace zelk::mcp {
namespace {

// A reply larger than any embedding needs ends the transfer (curl reports a write error).
constexpr size_t kMaxReplyBytes = size_t{16} << 20;
constexpr size_t kMaxReplyValues = size_t{1} << 18;

size_t collect(char* data, size_t size, size_t n, void* user) {
  auto* out = static_cast<std::string*>(user);
  if (out->size() + size * n > kMaxReplyBytes) return 0;
  out->append(data, size * n);
  return size * n;
}

const char* reason_phrase(long code) {
  switch (code) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::string OllamaEmbedder::endpoint() const {
  std::string base = base_url_;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/api/embeddings";
}

std::expected<std::vector<float>, std::string> OllamaEmbedder::embed_text(std::string_view text) const {
  global_init();
  const std::string url = endpoint();
  const std::string shown = redact_url(url);

  // The address must be absolute; curl would otherwise guess a scheme.
  CURLU* parsed = curl_url();
  CURLUcode uc = curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0);
  curl_url_cleanup(parsed);
  if (uc != CURLUE_OK) return std::unexpected(fmt::format("builder error: invalid URL `{}`: {}", shown, curl_url_strerror(uc)));

  nlohmann::ordered_json body = {{"model", kModel}, {"prompt", std::string(text)}};
  const std::string payload = body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);

  CURL* curl = curl_easy_init();
  if (!curl) return std::unexpected(std::string("error sending request: could not create an HTTP handle"));
  std::string response;
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, payload.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  if (timeout_ms_ > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms_);
  CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK) {
    std::string detail = errbuf[0] ? errbuf : curl_easy_strerror(rc);
    // curl may echo the address with credentials; never pass those on.
    std::string raw = url;
    for (size_t pos; (pos = detail.find(raw)) != std::string::npos;) detail.replace(pos, raw.size(), shown);
    if (rc == CURLE_OPERATION_TIMEDOUT)
      return std::unexpected(fmt::format("error sending request for url ({}): operation timed out", shown));
    return std::unexpected(fmt::format("error sending request for url ({}): {}", shown, detail));
  }
  if (status >= 400 && status <= 599) {
    const char* kind = status < 500 ? "client error" : "server error";
    return std::unexpected(fmt::format("HTTP status {} ({} {}) for url ({})", kind, status, reason_phrase(status), shown));
  }
  // An embedding is one flat array: a few levels and a bounded number of values suffice.
  auto reply = parse_bounded_json(response, 16, kMaxReplyValues);
  if (!reply) return std::unexpected(fmt::format("error decoding response body: {}", reply.error().message));
  nlohmann::json doc = std::move(*reply);
  if (!doc.is_object() || !doc.contains("embedding") || !doc["embedding"].is_array())
    return std::unexpected(std::string("ollama response missing `embedding` array"));
  std::vector<float> out;
  out.reserve(doc["embedding"].size());
  for (const auto& v : doc["embedding"]) out.push_back(v.is_number() ? static_cast<float>(v.get<double>()) : 0.0f);
  return out;
}

}  // namespace zelk::mcp
