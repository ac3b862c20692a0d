// Glob patterns (declared resources, grant labels) with a path: compiling any text either
// fails with a position inside the pattern or gives a matcher that answers for any path.
// A pattern without wildcards or classes is a literal: it matches exactly the byte-equal
// path, whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fuzzer/FuzzedDataProvider.h>

#include "zelk/core/glob.hpp"
#include "zelk/testing/fuzz_check.hpp"

namespace {

using zelk::testing::fuzz::check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string pattern = in.ConsumeRandomLengthString(256);
  const std::string path = in.ConsumeRemainingBytesAsString();

  const auto glob = zelk::core::GlobPattern::compile(pattern);
  if (!glob) {
    check(glob.error().pos <= pattern.size() && !glob.error().message().empty());
    return 0;
  }
  check(glob->text() == pattern);
  const bool hit = glob->matches(path);
  if (pattern.find_first_of("*?[") == std::string::npos) {
    check(glob->matches(pattern));
    check(hit == (path == pattern));
  }
  // "*" after any pattern still matches what the pattern matched.
  if (hit && !pattern.ends_with("*")) {
    if (const auto wider = zelk::core::GlobPattern::compile(pattern + "*")) check(wider->matches(path));
  }
  return 0;
}
