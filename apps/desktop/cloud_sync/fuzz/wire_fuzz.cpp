// The sync API's bodies: any text is refused with a reason or read, by each of the three
// readers; a push request read and written back reads as the same request, and writing
// is stable (the outbox keeps those bytes).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cloud_sync/wire.hpp"
#include "zelk/testing/fuzz_check.hpp"

namespace {

namespace sync = zelk::desktop::cloud_sync;

using zelk::testing::fuzz::check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (const auto request = sync::read_push_request(text)) {
    const auto written = sync::write_push_request(*request);
    check(written.has_value());
    const auto again = sync::read_push_request(*written);
    check(again && *again == *request);
    const auto rewritten = sync::write_push_request(*again);
    check(rewritten && *rewritten == *written);
  } else {
    check(!request.error().empty());
  }

  if (const auto response = sync::read_push_response(text); !response) check(!response.error().empty());

  if (const auto pull = sync::read_pull_response(text); !pull) check(!pull.error().empty());
  return 0;
}
