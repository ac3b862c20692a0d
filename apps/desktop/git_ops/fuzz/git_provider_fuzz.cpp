// A project's stored git host ({"kind":..., "host":...}, read back from the database or
// a synced row): any text is refused with a reason or read, and what is read writes back
// to text that reads as the same host; any host text classifies without fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "git_ops/git_provider.hpp"
#include "zelk/testing/fuzz_check.hpp"

namespace {

namespace git = zelk::desktop::git_ops;

using zelk::testing::fuzz::check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)git::protection_source_of(git::classify_git_host(text));
  const auto provider = git::git_provider_from_json_text(text);
  if (!provider) {
    check(!provider.error().empty());
    return 0;
  }
  const auto again = git::git_provider_from_json_text(git::git_provider_json_text(*provider));
  check(again && *again == *provider);
  check(!git::git_provider_label(*provider).empty());
  return 0;
}
