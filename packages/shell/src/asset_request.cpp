#include "zelk/shell/asset_request.hpp"

#include "zelk/shell/mime.hpp"
#include "zelk/shell/random_token.hpp"

#include <fmt/format.h>

namespace zelk::shell {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// Replaces every occurrence of `placeholder` by its own fresh nonce and returns the
// policy sources for them.
std::vector<std::string> fill_nonces(std::string& html, std::string_view placeholder) {
  std::vector<std::string> sources;
  size_t pos = 0;
  while ((pos = html.find(placeholder, pos)) != std::string::npos) {
    std::string nonce = random_token();
    html.replace(pos, placeholder.size(), nonce);
    pos += nonce.size();
    sources.push_back(fmt::format("'nonce-{}'", nonce));
  }
  return sources;
}

}  // namespace

std::string asset_key_for_path(std::string_view path) {
  if (auto cut = path.find_first_of("?#"); cut != std::string_view::npos) path = path.substr(0, cut);
  std::string key = percent_decode(path);
  if (!key.empty() && key.back() == '/') key.pop_back();
  if (!key.empty() && key.front() == '/') key.erase(0, 1);
  if (key.empty()) key = "index.html";
  return "/" + key;
}

std::expected<AssetResponse, AssetServeError> serve_asset(const AssetSet& assets, std::string_view path,
                                                          const std::vector<CspDirective>& policy) {
  const std::string key = asset_key_for_path(path);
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
