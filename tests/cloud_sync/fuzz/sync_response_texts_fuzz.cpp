// What a sync service sends back that the client reads beyond the wire records:
// a Retry-After value, and error texts scrubbed of the session token. The input
// is split at its first NUL into a text and a secret. Nothing may fail loudly; a
// wait is never negative nor longer than a day; the reader's quoted bytes go.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cloud_sync/retry_after.hpp"
#include "cloud_sync/secret_scrub.hpp"
#include "zelk/testing/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zelk::desktop::cloud_sync;
  using zelk::testing::fuzz::check;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t cut = input.find('\0');
  const std::string_view text = input.substr(0, cut);
  const std::string_view secret = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);

  const auto now = std::chrono::system_clock::from_time_t(1'700'000'000);
  if (const auto wait = parse_retry_after(text, now)) {
    check(wait->count() >= 0 && *wait <= std::chrono::hours(24));
  }

  const std::string scrubbed = scrub_secret(text, secret);
  // A secret of printable ASCII that the label cannot help form is gone afterwards.
  bool plain = !secret.empty() && secret.find_first_of("[]ACDEKNRSTaeiknost:-") == std::string_view::npos;
  for (const char c : secret) plain = plain && c > 0x20 && c < 0x7F;
  check(!plain || scrubbed.find(secret) == std::string::npos);

  const std::string echo_free = without_read_echo(text);
  check(echo_free.size() <= text.size() + 3);
  return 0;
}
