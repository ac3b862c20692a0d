/*
 * Checks asset serving from request path to body, content type and page policy. Most tests run on
 * the shared proof assets and compare what serve_asset returns with what the set itself stores, so
 * they hold for whatever scripts that set contains. The nonce and failure cases build small sets
 * by hand, because they need placeholders, a damaged entry or a set without a start page.
 */
#include "zelk/shell/asset_request.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <regex>

namespace zelk::shell {
namespace testing {
AssetSet proof_assets();
}
namespace {

const std::vector<CspDirective> kPolicy{
    {"default-src", {"'self'"}},
    {"style-src", {"'self'", "'unsafe-inline'"}},
    {"script-src", {"'self'"}},
    {"frame-src", {"'none'"}},
};

// The 32 digest bytes become 44 Base64 characters, so the 64-byte buffer has room for them and the
// closing NUL.
std::string hash_of(const std::vector<std::uint8_t>& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(bytes.data(), bytes.size(), digest);
  unsigned char b64[64];
  int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<size_t>(n)) + "'";
}

std::vector<std::uint8_t> compress(std::string_view text) {
  // The size goes into the encoder as the buffer's capacity and comes back as the compressed
  // length, to which the buffer is then cut.
  size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
  std::vector<std::uint8_t> out(size);
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

// The name must stand at the start or after "; ", and the value runs to the next semicolon. An
// absent directive gives an empty string. The name goes into the pattern unescaped, so it must not
// hold regex characters.
std::string directive(const std::string& csp, const std::string& name) {
  std::smatch m;
  std::regex re("(^|; )" + name + " ([^;]*)");
  return std::regex_search(csp, m, re) ? m[2].str() : "";
}

TEST(AssetRequest, LooksUpKeysInTheDocumentedOrder) {
  const AssetSet assets = testing::proof_assets();
  struct Case {
    const char* path;
    const char* served;
    const char* type;
  };
  const Case cases[] = {
      {"/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/about", "/about.html", "text/html"},
      {"/docs", "/docs/index.html", "text/html"},
      {"/docs/", "/docs/index.html", "text/html"},
      {"/projects/01HZX/squads/new", "/index.html", "text/html"},  // in-app route
      {"/assets/missing.js", "/index.html", "text/html"},          // a missing script gets the page
      {"/assets/app.js?v=3#top", "/assets/app.js", "text/javascript"},
      {"/assets/%61pp.js", "/assets/app.js", "text/javascript"},
      {"/assets/lazy.js", "/assets/lazy.js", "text/javascript"},
      {"/assets/app.css", "/assets/app.css", "text/css"},
      {"/assets/font.woff2", "/assets/font.woff2", "application/font-woff"},  // by signature
  };
  for (const auto& c : cases) {
    auto r = serve_asset(assets, c.path, kPolicy);
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->key, c.served) << c.path;
    EXPECT_EQ(r->content_type, c.type) << c.path;
    EXPECT_EQ(r->csp.has_value(), std::string(c.type) == "text/html") << c.path;
    // Pages must come back byte for byte too, which holds only while the proof pages carry no
    // nonce placeholders.
    EXPECT_EQ(r->body, *assets.get(c.served)) << c.path;
  }
}

TEST(AssetRequest, PagePolicyCarriesEveryScriptHashMainModuleFirst) {
  const AssetSet assets = testing::proof_assets();
  std::vector<std::string> scripts;
  for (const auto& e : assets.iter()) {
    if (e.key.ends_with(".js")) scripts.emplace_back(e.key);
  }
  ASSERT_FALSE(scripts.empty());
  // Together with the search for each script's hash below, equal counts leave no room for a stray
  // hash as long as the scripts differ in content.
  ASSERT_EQ(assets.global_hashes().size(), scripts.size());

  // The module the start page loads comes first.
  auto page = assets.get("/index.html");
  ASSERT_TRUE(page);
  std::string html(page->begin(), page->end());
  std::smatch m;
  ASSERT_TRUE(std::regex_search(html, m, std::regex(R"(<script type="module" crossorigin src="([^"]+)\")")));
  // The hash covers the decompressed script, which is what the browser sees, not the stored Brotli
  // stream.
  EXPECT_EQ(assets.global_hashes().front(), hash_of(*assets.get(m[1].str())));
  for (const auto& key : scripts) {
    auto h = hash_of(*assets.get(key));
    EXPECT_NE(std::find(assets.global_hashes().begin(), assets.global_hashes().end(), h),
              assets.global_hashes().end())
        << key;
  }

  auto r = serve_asset(assets, "/", kPolicy);
  ASSERT_TRUE(r);
  std::string expected_scripts = "'self'";
  for (auto h : assets.global_hashes()) expected_scripts += " " + std::string(h);
  // Comparing the whole string checks the order as well: the policy's own source first, then the
  // hashes as the set lists them.
  EXPECT_EQ(directive(*r->csp, "script-src"), expected_scripts);
  EXPECT_EQ(directive(*r->csp, "style-src"), "'self' 'unsafe-inline'");  // no style hash or nonce added
  EXPECT_TRUE(r->csp->starts_with("default-src 'self'; style-src")) << *r->csp;
  EXPECT_EQ(assets.csp_hashes("/index.html").size(), scripts.size());
}

TEST(AssetRequest, PagesWithInlineCodeGetTheirOwnHashes) {
  const AssetSet assets = testing::proof_assets();
  auto hashes = assets.csp_hashes("/docs/index.html");
  EXPECT_EQ(hashes.size(), assets.global_hashes().size() + 2);  // one inline style, one inline script
  // A page without an entry of its own still gets the global hashes.
  EXPECT_EQ(assets.csp_hashes("/nowhere.html").size(), assets.global_hashes().size());
}

TEST(AssetRequest, FillsNoncePlaceholdersAndReportsBrokenTables) {
  const std::string page =
      "<html><script nonce=\"__ZELK_SCRIPT_NONCE__\">1</script><script nonce=\"__ZELK_SCRIPT_NONCE__\">2</script>"
      "<style nonce=\"__ZELK_STYLE_NONCE__\"></style></html>";
  const auto packed = compress(page);
  const std::vector<std::uint8_t> broken{0x1b, 0xff, 0x00, 0x00, 0x12};
  const AssetEntry entries[] = {{"/index.html", packed}, {"/broken.js", broken}};
  // Both hash lists are empty, so the directives below can hold only the policy's own sources and
  // the nonces.
  const AssetSet assets(entries, {}, {});

  auto r = serve_asset(assets, "/", kPolicy);
  ASSERT_TRUE(r);
  std::string html(r->body.begin(), r->body.end());
  EXPECT_EQ(html.find("__ZELK_"), std::string::npos);
  std::smatch m;
  std::regex nonce(R"(nonce="([A-Za-z0-9_-]+)\")");
  std::vector<std::string> nonces;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), nonce); it != std::sregex_iterator(); ++it) {
    nonces.push_back((*it)[1]);
  }
  ASSERT_EQ(nonces.size(), 3u);
  EXPECT_NE(nonces[0], nonces[1]);
  // The nonces were collected in page order: the first two belong to the scripts, the third to the
  // style.
  EXPECT_EQ(directive(*r->csp, "script-src"), "'self' 'nonce-" + nonces[0] + "' 'nonce-" + nonces[1] + "'");
  EXPECT_EQ(directive(*r->csp, "style-src"), "'self' 'unsafe-inline' 'nonce-" + nonces[2] + "'");
  // A second serving gets fresh nonces.
  EXPECT_NE(serve_asset(assets, "/", kPolicy)->csp, r->csp);

  auto corrupt = serve_asset(assets, "/broken.js", kPolicy);
  ASSERT_FALSE(corrupt);
  EXPECT_EQ(corrupt.error(), AssetServeError::Corrupt);
  EXPECT_FALSE(assets.get("/broken.js"));

  // With no "/index.html" in the set the last candidate fails too, which is the one way to reach
  // NotFound.
  const AssetEntry only_script[] = {{"/a.js", packed}};
  EXPECT_EQ(serve_asset(AssetSet(only_script, {}, {}), "/b.js", kPolicy).error(), AssetServeError::NotFound);
}

TEST(AssetRequest, EveryEmbeddedEntryDecompresses) {
  const AssetSet assets = testing::proof_assets();
  ASSERT_GT(assets.iter().size(), 5u);
  for (const auto& e : assets.iter()) {
    auto bytes = assets.get(e.key);
    ASSERT_TRUE(bytes) << e.key;
    EXPECT_FALSE(bytes->empty()) << e.key;
  }
  // The key needs at least five characters here; with fewer the start position wraps round and
  // substr throws.
  EXPECT_EQ(assets.iter().front().key.substr(assets.iter().front().key.size() - 5), ".html");
}

}  // namespace
}  // namespace zelk::shell
