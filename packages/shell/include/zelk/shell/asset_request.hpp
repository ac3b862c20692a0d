#pragma once

#include "zelk/shell/asset_set.hpp"
#include "zelk/shell/csp.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::shell {

// Placeholders a page may carry where a fresh nonce goes (each occurrence gets its own).
inline constexpr std::string_view kScriptNoncePlaceholder = "__ZELK_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNoncePlaceholder = "__ZELK_STYLE_NONCE__";

struct AssetResponse {
  std::string key;  // the entry that answered
  std::vector<std::uint8_t> body;
  std::string content_type;
  std::optional<std::string> csp;  // set for HTML pages
};

enum class AssetServeError { NotFound, Corrupt };

// The table key a request path asks for first: query and fragment cut, percent escapes
// decoded, a trailing "/" dropped, the empty path meaning "index.html", always with a
// leading "/".
std::string asset_key_for_path(std::string_view path);

// Answers one request of the web view to the application's origin: lookup of the key, then
// key + ".html", key + "/index.html", and last "/index.html"; content type by the file; for
// HTML the policy with the set's script hashes (and any fresh nonces) added.
std::expected<AssetResponse, AssetServeError> serve_asset(const AssetSet& assets, std::string_view path,
                                                          const std::vector<CspDirective>& policy);

}  // namespace zelk::shell
