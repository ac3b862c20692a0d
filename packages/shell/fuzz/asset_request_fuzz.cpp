// Request paths of the web view to the application's origin (a page can ask for any):
// every path maps to a key with a leading '/', is answered from the embedded set or not
// found, never from outside it, and HTML always comes with its policy.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "zelk/shell/asset_request.hpp"
#include "zelk/testing/fuzz_check.hpp"

namespace zelk::shell::testing {
AssetSet proof_assets();
}

namespace {

using zelk::testing::fuzz::check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const zelk::shell::AssetSet assets = zelk::shell::testing::proof_assets();
  static const std::vector<zelk::shell::CspDirective> policy{{"default-src", {"'self'"}},
                                                             {"script-src", {"'self'"}}};
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  check(zelk::shell::asset_key_for_path(path).starts_with('/'));
  const auto answer = zelk::shell::serve_asset(assets, path, policy);
  if (!answer) {
    check(answer.error() == zelk::shell::AssetServeError::NotFound);
    return 0;
  }
  check(assets.contains(answer->key));
  check(answer->csp.has_value() == (answer->content_type == "text/html"));
  if (answer->csp) check(answer->csp->starts_with("default-src 'self'; script-src 'self'"));
  return 0;
}
