/*
 * Turns a requested path into a response from the embedded assets. The path is normalised to a
 * key, a short list of candidate keys is tried against the set, and the first hit is decompressed
 * and given its content type. HTML is also rewritten with fresh nonces, and the policy returned
 * with it names those nonces beside the page's script hashes, so body and policy belong together.
 */
#include "zelk/shell/asset_request.hpp"

#include "zelk/core/percent.hpp"

#include "zelk/shell/mime.hpp"
#include "zelk/shell/random_token.hpp"

#include <fmt/format.h>

namespace zelk::shell {
namespace {

// Replaces every occurrence of `placeholder` by its own fresh nonce and returns the
// policy sources for them.
std::vector<std::string> fill_nonces(std::string& html, std::string_view placeholder) {
  std::vector<std::string> sources;
  size_t pos = 0;
  while ((pos = html.find(placeholder, pos)) != std::string::npos) {
    std::string nonce = random_token();
    html.replace(pos, placeholder.size(), nonce);
    // Resumes behind the inserted nonce, so the replacement text is not searched again.
    pos += nonce.size();
    sources.push_back(fmt::format("'nonce-{}'", nonce));
  }
  return sources;
}

}  // namespace

std::string asset_key_for_path(std::string_view path) {
  // The query goes before decoding, so an encoded %3F stays part of the key. One slash is then
  // dropped at each end: "/docs/?a=1" becomes "/docs".
  if (auto cut = path.find_first_of("?#"); cut != std::string_view::npos) path = path.substr(0, cut);
  std::string key = core::percent_decode(path);
  if (!key.empty() && key.back() == '/') key.pop_back();
  if (!key.empty() && key.front() == '/') key.erase(0, 1);
  if (key.empty()) key = "index.html";
  return "/" + key;
}

std::expected<AssetResponse, AssetServeError> serve_asset(const AssetSet& assets, std::string_view path,
                                                          const std::vector<CspDirective>& policy) {
  const std::string key = asset_key_for_path(path);
  // The start page comes last and catches in-app routes, so NotFound means that the set has no
  // "/index.html" either.
  const std::string candidates[] = {key, key + ".html", key + "/index.html", "/index.html"};
  const std::string* hit = nullptr;
  for (const auto& c : candidates) {
    if (assets.contains(c)) {
      hit = &c;
      break;
    }
  }
  if (!hit) return std::unexpected(AssetServeError::NotFound);
  auto body = assets.get(*hit);
  if (!body) return std::unexpected(AssetServeError::Corrupt);

  AssetResponse out;
  out.key = *hit;
  out.content_type = mime_for(*hit, *body);
  if (out.content_type == "text/html") {
    std::string html(body->begin(), body->end());
    auto script_sources = assets.csp_hashes(*hit);
    auto script_nonces = fill_nonces(html, kScriptNoncePlaceholder);
    script_sources.insert(script_sources.end(), script_nonces.begin(), script_nonces.end());
    auto style_nonces = fill_nonces(html, kStyleNoncePlaceholder);
    auto directives = csp_with_sources(policy, "script-src", script_sources);
    directives = csp_with_sources(std::move(directives), "style-src", style_nonces);
    out.csp = csp_text(directives);
    body->assign(html.begin(), html.end());
  }
  out.body = std::move(*body);
  return out;
}

}  // namespace zelk::shell
