// Redaction of model-provider keys from text that leaves the program (errors, logs,
// journals): whatever text surrounds a key of any vendor, its secret part is gone from
// the result, and redacting twice changes nothing more.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fuzzer/FuzzedDataProvider.h>

#include "platform/redact.hpp"
#include "zelk/testing/fuzz_check.hpp"

namespace {

using zelk::testing::fuzz::check;

struct Key {
  std::string_view prefix;
  std::string_view body;  // the secret part
};

constexpr std::array<Key, 7> kKeys = {{
    {"sk-ant-api03-", "Qx7aLm2Vb9Rt4Kp1Zs8Wc3Nd6Hf0Jg5Y"},
    {"crsr_", "Aa1Bb2Cc3Dd4Ee5Ff6Gg7"},
    {"key_", "Zz9Yy8Xx7Ww6Vv5Uu4Tt3Ss2Rr1Qq0Pp9Oo8"},
    {"sk-or-v1-", "Mn4Bv5Cx6Zl7Kj8Hg9Fd0Sa1Qw2Er3Ty"},
    {"sk-proj-", "Ui9Op8Lk7Jh6Gf5Ds4Az3Xc2Vb1Nm0Qw"},
    {"sk-", "Ab12Cd34Ef56Gh78Ij90Kl12Mn34Op56Qr78St90Uv12Wx34Yz56"},
    {"cline_", "Rt5Yu6Io7Pa8Sd9Fg0Hj"},
}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const Key& key = kKeys[in.ConsumeIntegralInRange<size_t>(0, kKeys.size() - 1)];
  const std::string before = in.ConsumeRandomLengthString(512);
  const std::string after = in.ConsumeRemainingBytesAsString();

  const std::string once =
      zelk::desktop::platform::redact(before + std::string(key.prefix) + std::string(key.body) + after);
  // (Surrounding text may hold the same characters without a key's prefix: those stay.)
  if ((before + after).find(key.body) == std::string::npos) check(once.find(key.body) == std::string::npos);
  check(zelk::desktop::platform::redact(once) == once);
  return 0;
}
