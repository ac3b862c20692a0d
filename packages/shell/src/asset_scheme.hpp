#pragma once

#include "zelk/shell/asset_set.hpp"
#include "zelk/shell/csp.hpp"

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace zelk::shell::detail {

// Serves the embedded assets to the view on the custom scheme of `origin`
// ("zelk://localhost"): registered secure and CORS-enabled.
struct AssetScheme {
  const AssetSet* assets = nullptr;
  std::vector<CspDirective> policy;
  std::string origin;

  void install(WebKitWebContext* context);
  void answer(WebKitURISchemeRequest* request) const;
};

}  // namespace zelk::shell::detail
