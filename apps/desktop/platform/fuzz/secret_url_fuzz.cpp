// URLs that may carry a secret (from the environment and settings): any text is refused or
// allowed without fault; allowed means https, or plain http to a host that stays on this
// machine; a refusal names at most the scheme and host, never the user's password, the
// path, the query or the fragment.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <curl/curl.h>

#include "platform/url_policy.hpp"
#include "zelk/testing/fuzz_check.hpp"

namespace {

using zelk::testing::fuzz::check;

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

std::optional<std::string> part(CURLU* u, CURLUPart which) {
  char* raw = nullptr;
  if (curl_url_get(u, which, &raw, 0) != CURLUE_OK || !raw) return std::nullopt;
  std::string out(raw);
  curl_free(raw);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string url(reinterpret_cast<const char*>(data), size);
  const auto verdict = zelk::desktop::platform::check_secret_url(url);

  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    check(!verdict.has_value());
    return 0;
  }
  const auto scheme = part(u.get(), CURLUPART_SCHEME);
  const auto host = part(u.get(), CURLUPART_HOST);
  if (verdict) {
    check(scheme && host && (*scheme == "https" || *scheme == "http"));
    if (*scheme == "http") check(zelk::desktop::platform::is_loopback_host(*host));
    return 0;
  }
  // The refusal is one of its three forms, built from curl's own scheme and host only.
  const std::string& why = verdict.error();
  const bool named = why.starts_with("not a usable URL (") ||
                     (host && why == "refusing plain http:// to non-loopback host " + *host + "; use https://") ||
                     (scheme && why == "unsupported URL scheme " + *scheme);
  check(named);
  return 0;
}
