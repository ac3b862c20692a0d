/*
 * Checks the context that the real program would start with: window settings, policy, metadata,
 * plugin grants, the embedded front end and the plugin order. The tests share one context, built
 * on first use through the same threaded builder as the program. Expected values are written out
 * literally, so a change to the configuration or capability has to be repeated here. Script hashes
 * are the exception: they are computed again from the embedded bytes and compared with those the
 * asset set carries.
 */
#include "shell_app/shell_context.hpp"

#include "shell_app/desktop_plugins.hpp"
#include "state/air_gapped.hpp"
#include "zelk/testing/env.hpp"

#include "zelk/shell/asset_request.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdlib>
#include <regex>

namespace zelk::desktop {
namespace {

using zelk::shell::ShellContext;

const ShellContext& context() {
  // Built once, by whichever test asks first. A failed build is recorded against that test, and an
  // empty context is kept so that the failed result is never dereferenced.
  static const ShellContext ctx = [] {
    auto built = build_shell_context_on_thread(embedded_assets());
    EXPECT_TRUE(built) << built.error();
    return built ? std::move(*built) : ShellContext{};
  }();
  return ctx;
}

// Decodes padded base64 and gives an empty string for malformed input. Three bytes come out for
// each four characters, so a buffer as long as the text is large enough. "TQ==" first decodes to
// three bytes; the loop then drops one for each "=" at the end, which leaves "M".
std::string base64_decode(const std::string& text) {
  std::string out(text.size(), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return {};
  out.resize(static_cast<size_t>(n));
  // DecodeBlock counts the padding as zero bytes.
  for (auto it = text.rbegin(); it != text.rend() && *it == '=' && !out.empty(); ++it) out.pop_back();
  return out;
}

// Gives the source expression a content security policy uses for a script, single quotes included.
// The 32 digest bytes encode to 44 characters and a terminating zero, which fit the 64-byte
// buffer; the returned length leaves the zero out.
std::string sha256_source(const std::vector<std::uint8_t>& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(bytes.data(), bytes.size(), digest);
  unsigned char b64[64];
  int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<size_t>(n)) + "'";
}

TEST(DesktopShellContext, OpensOneMainWindowAsConfigured) {
  const auto& c = context().config;
  EXPECT_EQ(c.product_name, "Zelk");
  ASSERT_EQ(c.app.windows.size(), 1u);
  const auto& w = c.app.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Zelk");
  EXPECT_EQ(std::pair(w.width, w.height), std::pair(1280.0, 800.0));
  EXPECT_EQ(w.min_width, 960);
  EXPECT_EQ(w.min_height, 600);
  // Limits, position and centring must all be unset; a single one that is set fails the line.
  EXPECT_FALSE(w.max_width || w.max_height || w.x || w.y || w.center);
  EXPECT_FALSE(w.devtools);
  EXPECT_FALSE(c.app.with_global_api || c.app.tray_icon || c.app.enable_gtk_app_id);
  EXPECT_EQ(c.build.frontend_dist, "../dist");
  ASSERT_TRUE(c.build.dev_url);
  // Either loopback name will do, with or without a final slash, but the port is fixed.
  EXPECT_TRUE(std::regex_match(*c.build.dev_url, std::regex(R"(http://(localhost|127\.0\.0\.1):1420/?)")));
  EXPECT_EQ(c.bundle.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                                      "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_EQ(c.bundle.external_bins, std::vector<std::string>{"binaries/zelk-mcp-server"});

  const auto& icon = context().default_window_icon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  // 32 * 32 pixels at four bytes each.
  EXPECT_EQ(icon.rgba.size(), 4096u);
  EXPECT_FALSE(context().app_icon || context().tray_icon);
  EXPECT_TRUE(context().plugin_global_scripts.empty());
}

TEST(DesktopShellContext, CarriesThePolicyMetadataAndPluginSettings) {
  const auto& c = context().config;
  EXPECT_EQ(zelk::shell::csp_text(c.app.security.csp),
            "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; script-src 'self'; "
            "font-src 'self' data:; connect-src 'self' ipc: https://ipc.localhost; frame-src 'none'");
  EXPECT_FALSE(c.app.security.dev_csp);
  EXPECT_FALSE(c.app.security.freeze_prototype || c.app.security.asset_protocol.enabled);

  const auto& m = context().metadata;
  EXPECT_EQ(m.name, "Zelk");
  EXPECT_EQ(m.program_name, "zelk-desktop");
  EXPECT_EQ(m.version.to_string(), "1.3.0-23");
  // In semantic versioning a suffix after the hyphen marks a pre-release, so 1.3.0-23 sorts before
  // 1.3.0.
  EXPECT_LT(m.version, *zelk::shell::SemVer::parse("1.3.0"));
  EXPECT_FALSE(m.authors.empty() || m.description.empty());

  const auto& plugins = c.plugins;
  // Exactly two plugins have settings, shell and updater; the others in the plugin list are built
  // without an entry here.
  ASSERT_EQ(plugins.size(), 2u);
  EXPECT_EQ(plugins["shell"], nlohmann::json({{"open", true}}));
  const auto& updater = plugins["updater"];
  EXPECT_EQ(updater.size(), 3u);
  ASSERT_EQ(updater["endpoints"].size(), 1u);
  EXPECT_TRUE(std::regex_match(updater["endpoints"][0].get<std::string>(),
                               std::regex(R"(https://[a-z0-9.-]+/desktop/manifest\.json)")));
  EXPECT_EQ(updater["windows"], nlohmann::json({{"installMode", "passive"}}));
  const auto pubkey = updater["pubkey"].get<std::string>();
  // The 152 characters decode to 114 bytes, one of them padding. The remaining 113 are a comment
  // line of 56 and a key line of 57, newlines included, which is the shape matched below.
  EXPECT_EQ(pubkey.size(), 152u);
  const std::string file = base64_decode(pubkey);
  EXPECT_TRUE(std::regex_match(file, std::regex("untrusted comment: minisign public key [0-9A-F]{16}\n"
                                                "RW[A-Za-z0-9+/]{54}\n")))
      << file;
}

TEST(DesktopShellContext, GrantsThePluginCommandsOfTheMainWindowOnly) {
  const auto& g = context().grants;
  EXPECT_EQ(g.size(), 54u);
  EXPECT_TRUE(g.denied.empty());
  EXPECT_TRUE(g.command_scopes.empty());
  for (const char* ok : {"plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit", "plugin:event|emit_to",
                         "plugin:dialog|open", "plugin:dialog|save", "plugin:dialog|message", "plugin:fs|stat",
                         "plugin:shell|spawn", "plugin:window|internal_toggle_maximize"}) {
    // The first call must pass; each of the next two changes one argument, so its refusal is due
    // to that argument alone.
    EXPECT_TRUE(g.check(ok, "main", true)) << ok;
    EXPECT_FALSE(g.check(ok, "other", true)) << ok;
    EXPECT_FALSE(g.check(ok, "main", false)) << ok;
  }
  // Some of these belong to plugins with granted commands, such as shell and fs above: a grant
  // covers a single command, not the whole plugin.
  for (const char* refused : {"plugin:shell|open", "plugin:shell|execute", "plugin:os|locale", "plugin:os|hostname",
                              "plugin:process|exit", "plugin:updater|check", "plugin:resources|close",
                              "plugin:fs|read_file", "plugin:app|version"}) {
    EXPECT_EQ(g.check(refused, "main", true).error(), std::string("Command ") + refused + " not allowed by ACL");
  }
  // at() throws when there is no fs scope, which fails the test.
  const auto& fs = g.global_scopes.at("fs");
  std::vector<std::string> allow;
  for (const auto& v : fs.allow) allow.push_back(v.at("path").get<std::string>());
  EXPECT_EQ(allow, (std::vector<std::string>{"$APPCONFIG", "$APPCONFIG/**", "$APPDATA", "$APPDATA/**", "$APPLOCALDATA",
                                             "$APPLOCALDATA/**", "$APPCACHE", "$APPCACHE/**", "$APPLOG",
                                             "$APPLOG/**"}));
  EXPECT_TRUE(fs.deny.empty());
}

TEST(DesktopShellContext, EmbedsTheFrontEndWithItsScriptHashes) {
  const auto& assets = context().assets;
  ASSERT_FALSE(assets.iter().empty());
  EXPECT_EQ(assets.iter().front().key, "/index.html");

  // The start page: one module script and one stylesheet, both crossorigin, nothing inline.
  auto page = assets.get("/index.html");
  ASSERT_TRUE(page);
  const std::string html(page->begin(), page->end());
  std::smatch m;
  ASSERT_TRUE(std::regex_search(html, m, std::regex(R"(<script type="module" crossorigin src="(/assets/[^"]+\.js)\")")));
  const std::string main_module = m[1];
  EXPECT_TRUE(std::regex_search(html, std::regex(R"(<link rel="stylesheet" crossorigin href="/assets/[^"]+\.css\")")));
  const std::regex script_tag("<script");
  // Together with the match above, a count of one means that the module script is the page's only
  // script tag.
  EXPECT_EQ(std::distance(std::sregex_iterator(html.begin(), html.end(), script_tag), std::sregex_iterator()), 1);
  EXPECT_EQ(html.find("<style"), std::string::npos);
  // #root holds only the boot surface, which the main module replaces.
  EXPECT_TRUE(std::regex_search(
      html, std::regex(R"(<div id="root"><div [^<>]*data-testid="boot-surface"[^<>]*><span[^<>]*>Zelk</span></div></div>)")));
  // Only the number of hashes is compared here; their values are checked against the global list
  // further down.
  EXPECT_TRUE(assets.csp_hashes("/index.html").size() == assets.global_hashes().size());

  // One hash per embedded script, the page's module first.
  std::vector<std::string> expected;
  for (const auto& e : assets.iter()) {
    // Hashed from the bytes as embedded, so a hash made from a different build of the script would
    // not match.
    if (e.key.ends_with(".js")) expected.push_back(sha256_source(*assets.get(e.key)));
  }
  std::vector<std::string> hashes(assets.global_hashes().begin(), assets.global_hashes().end());
  ASSERT_EQ(hashes.size(), expected.size());
  // Checked before the sort below, which loses the order.
  EXPECT_EQ(hashes.front(), sha256_source(*assets.get(main_module)));
  // The hashes put the page's module first while the assets come in their own order, so both lists
  // are sorted and compared as sets that still count duplicates.
  std::sort(hashes.begin(), hashes.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(hashes, expected);

  // No asset has this path; a route of the page is answered with the start page.
  auto served = zelk::shell::serve_asset(assets, "/projects/01J/cost", context().config.app.security.csp);
  ASSERT_TRUE(served);
  EXPECT_EQ(served->key, "/index.html");
  // Rebuilds the whole directive, hashes in their stored order. The semicolon in the search makes
  // sure that no further source follows the last hash.
  std::string script_src = "script-src 'self'";
  for (auto h : assets.global_hashes()) script_src += " " + std::string(h);
  EXPECT_NE(served->csp->find(script_src + ";"), std::string::npos) << *served->csp;
  EXPECT_NE(served->csp->find("style-src 'self' 'unsafe-inline';"), std::string::npos);

  for (const auto& e : assets.iter()) {
    auto r = zelk::shell::serve_asset(assets, e.key, context().config.app.security.csp);
    ASSERT_TRUE(r) << e.key;
    // An asset's own key must return that asset and not fall back to the start page.
    EXPECT_EQ(r->key, e.key);
    // The default for any other extension, so an embedded file of a new kind fails here unless it
    // is served as HTML.
    std::string expected_type = "text/html";
    if (e.key.ends_with(".js")) expected_type = "text/javascript";
    if (e.key.ends_with(".css")) expected_type = "text/css";
    if (e.key.ends_with(".woff2")) expected_type = "application/font-woff";
    EXPECT_EQ(r->content_type, expected_type) << e.key;
  }
}

TEST(DesktopShellContext, RegistersThePluginsInOrderWithoutTheUpdaterWhenAirGapped) {
  // Lists the plugin names in registration order, from plugins built anew for each call.
  auto names = [](bool air_gapped) {
    std::vector<std::string> out;
    for (const auto& p : desktop_plugins(context(), air_gapped)) out.emplace_back(p->name());
    return out;
  };
  EXPECT_EQ(names(false), (std::vector<std::string>{"updater", "shell", "fs", "dialog", "os", "process"}));
  EXPECT_EQ(names(true), (std::vector<std::string>{"shell", "fs", "dialog", "os", "process"}));
  {
    // As the program reads it: ZELK_AIR_GAPPED=true leaves the updater out.
    zelk::testing::ScopedEnv gapped("ZELK_AIR_GAPPED", "true");
    // The first name is enough: with the updater left in, it would be "updater".
    EXPECT_EQ(names(air_gapped_from_env_value(std::getenv("ZELK_AIR_GAPPED")))[0], "shell");
  }
  // The updater's settings stay in the context either way.
  EXPECT_TRUE(context().config.plugins.contains("updater"));
}

}  // namespace
}  // namespace zelk::desktop
