// Build-time generator of the shell's embedded data:
//   zelk-shell-gen assets  --dist DIR --out FILE --function NS::name [--dynamic-order a.ts,b.ts]
//   zelk-shell-gen context --config FILE --capability FILE --out FILE --namespace NS
//   zelk-shell-gen text    --in FILE --out FILE --symbol NS::name
#include "zelk/shell/grant_table.hpp"
#include "zelk/shell/shell_config.hpp"

#include <brotli/encode.h>
#include <fmt/format.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

[[noreturn]] void die(const std::string& msg) {
  std::fprintf(stderr, "zelk-shell-gen: %s\n", msg.c_str());
  std::exit(1);
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) die(fmt::format("cannot read {}", p.string()));
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Writes only when the content changed, so dependants are not rebuilt needlessly.
void write_file(const fs::path& p, const std::string& content) {
  std::error_code ec;
  if (fs::exists(p, ec)) {
    if (read_file(p) == content) return;
  }
  fs::create_directories(p.parent_path(), ec);
  fs::path tmp = p;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary);
    if (!out) die(fmt::format("cannot write {}", tmp.string()));
    out << content;
  }
  fs::rename(tmp, p, ec);
  if (ec) die(fmt::format("cannot write {}: {}", p.string(), ec.message()));
}

std::map<std::string, std::string> parse_flags(int argc, char** argv, int start) {
  std::map<std::string, std::string> flags;
  for (int i = start; i < argc; i += 2) {
    std::string key = argv[i];
    if (!key.starts_with("--") || i + 1 >= argc) die(fmt::format("bad argument {}", key));
    flags[key.substr(2)] = argv[i + 1];
  }
  return flags;
}

std::string need(const std::map<std::string, std::string>& flags, const std::string& key) {
  auto it = flags.find(key);
  if (it == flags.end()) die(fmt::format("--{} is required", key));
  return it->second;
}

std::pair<std::string, std::string> split_qualified(const std::string& name) {
  auto pos = name.rfind("::");
  if (pos == std::string::npos) return {"", name};
  return {name.substr(0, pos), name.substr(pos + 2)};
}

// Bytes as C string literal pieces (octal escapes are never continued by a digit).
std::string byte_literal(std::string_view bytes) {
  std::string out = "\n    \"";
  size_t col = 0;
  for (unsigned char c : bytes) {
    if (col >= 80) {
      out += "\"\n    \"";
      col = 0;
    }
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?' && !(c >= '0' && c <= '7')) {
      out += static_cast<char>(c);
      col += 1;
    } else {
      out += fmt::format("\\{:03o}", c);
      col += 4;
    }
  }
  return out + "\"";
}

std::string cpp_string(std::string_view s) { return nlohmann::json(s).dump(); }

std::string sha256_source(std::string_view data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  unsigned char b64[64];
  int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return fmt::format("'sha256-{}'", std::string(reinterpret_cast<char*>(b64), static_cast<size_t>(n)));
}

std::string brotli(std::string_view data) {
  size_t out_size = BrotliEncoderMaxCompressedSize(data.size());
  if (out_size == 0) out_size = data.size() + 1024;
  std::string out(out_size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const uint8_t*>(data.data()), &out_size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    die("brotli compression failed");
  }
  out.resize(out_size);
  return out;
}

// Inline <script> (without src) and <style> bodies of a page, for its own hash list.
std::vector<std::string> inline_hashes(const std::string& html) {
  std::vector<std::string> out;
  static const std::regex tag(R"(<(script|style)\b([^>]*)>([\s\S]*?)</\1\s*>)", std::regex::icase);
  for (auto it = std::sregex_iterator(html.begin(), html.end(), tag); it != std::sregex_iterator(); ++it) {
    const std::string attrs = (*it)[2];
    const std::string body = (*it)[3];
    if (std::regex_search(attrs, std::regex(R"(\bsrc\s*=)", std::regex::icase))) continue;
    if (body.empty()) continue;
    out.push_back(sha256_source(body));
  }
  return out;
}

std::optional<std::string> main_module(const std::string& html) {
  static const std::regex script(R"(<script\b[^>]*\btype\s*=\s*["']module["'][^>]*>)", std::regex::icase);
  static const std::regex src(R"(\bsrc\s*=\s*["']([^"']+)["'])", std::regex::icase);
  std::smatch m;
  if (!std::regex_search(html, m, script)) return std::nullopt;
  std::smatch s;
  std::string tag = m[0];
  if (!std::regex_search(tag, s, src)) return std::nullopt;
  std::string path = s[1];
  if (!path.starts_with("/")) path = "/" + path;
  return path;
}

int assets(const std::map<std::string, std::string>& flags) {
  const fs::path dist = need(flags, "dist");
  const fs::path out = need(flags, "out");
  auto [ns, fn] = split_qualified(need(flags, "function"));
  std::vector<std::string> dynamic_order;
  if (auto it = flags.find("dynamic-order"); it != flags.end()) {
    std::stringstream ss(it->second);
    for (std::string item; std::getline(ss, item, ',');) {
      if (!item.empty()) dynamic_order.push_back(item);
    }
  }
  if (!fs::is_directory(dist)) die(fmt::format("{} is not a directory (build the front end first)", dist.string()));

  std::map<std::string, std::string> files;  // key -> bytes
  for (auto it = fs::recursive_directory_iterator(dist); it != fs::recursive_directory_iterator(); ++it) {
    const auto name = it->path().filename().string();
    if (name.starts_with(".")) {  // build tool metadata such as .vite/manifest.json stays out
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file()) continue;
    files["/" + fs::relative(it->path(), dist).generic_string()] = read_file(it->path());
  }
  if (!files.contains("/index.html")) die(fmt::format("{} has no index.html", dist.string()));

  // Script order for the policy: the page's module first, then the on-demand modules in the
  // given order (found through the build manifest), then any other script by key.
  std::vector<std::string> scripts;
  if (auto m = main_module(files["/index.html"]); m && files.contains(*m)) scripts.push_back(*m);
  const fs::path manifest_path = dist / ".vite" / "manifest.json";
  if (fs::exists(manifest_path)) {
    auto manifest = nlohmann::json::parse(read_file(manifest_path), nullptr, false);
    if (manifest.is_discarded() || !manifest.is_object()) die("the build manifest is not JSON");
    for (const auto& wanted : dynamic_order) {
      for (const auto& [src, chunk] : manifest.items()) {
        if (src.ends_with(wanted) && chunk.contains("file")) {
          std::string key = "/" + chunk["file"].get<std::string>();
          if (files.contains(key) && std::find(scripts.begin(), scripts.end(), key) == scripts.end()) {
            scripts.push_back(key);
          }
        }
      }
    }
  }
  for (const auto& [key, bytes] : files) {
    if ((key.ends_with(".js") || key.ends_with(".mjs")) && std::find(scripts.begin(), scripts.end(), key) == scripts.end()) {
      scripts.push_back(key);
    }
  }

  // Table order: pages first, then everything else by key.
  std::vector<std::string> keys;
  for (const auto& [key, bytes] : files) {
    if (key.ends_with(".html")) keys.push_back(key);
  }
  for (const auto& [key, bytes] : files) {
    if (!key.ends_with(".html")) keys.push_back(key);
  }

  std::string code = "// Generated by zelk-shell-gen from the front end's build output. Do not edit.\n";
  code += "#include \"zelk/shell/asset_set.hpp\"\n\n#include <array>\n#include <cstdint>\n#include <string_view>\n\n";
  code += "namespace {\n\n";
  size_t stored_total = 0, raw_total = 0;
  for (size_t i = 0; i < keys.size(); ++i) {
    std::string packed = brotli(files[keys[i]]);
    stored_total += packed.size();
    raw_total += files[keys[i]].size();
    code += fmt::format("// {} ({} bytes, {} stored)\nconst unsigned char kAsset{}[] ={};\n\n", keys[i],
                        files[keys[i]].size(), packed.size(), i, byte_literal(packed));
    code += fmt::format("constexpr std::size_t kAsset{}Size = {};\n\n", i, packed.size());
  }
  code += fmt::format("const std::array<zelk::shell::AssetEntry, {}> kEntries{{{{\n", keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    code += fmt::format("    {{{}, {{reinterpret_cast<const std::uint8_t*>(kAsset{}), kAsset{}Size}}}},\n",
                        cpp_string(keys[i]), i, i);
  }
  code += "}};\n\n";
  code += fmt::format("constexpr std::array<std::string_view, {}> kScriptHashes{{{{\n", scripts.size());
  for (const auto& s : scripts) code += fmt::format("    {},  // {}\n", cpp_string(sha256_source(files[s])), s);
  code += "}};\n\n";
  std::vector<std::string> pages;
  for (const auto& key : keys) {
    if (!key.ends_with(".html")) continue;
    auto hashes = inline_hashes(files[key]);
    size_t idx = pages.size();
    code += fmt::format("constexpr std::array<std::string_view, {}> kPage{}{{{{\n", hashes.size(), idx);
    for (const auto& h : hashes) code += fmt::format("    {},\n", cpp_string(h));
    code += "}};\n";
    pages.push_back(key);
  }
  code += fmt::format("\nconst std::array<zelk::shell::PageHashes, {}> kPages{{{{\n", pages.size());
  for (size_t i = 0; i < pages.size(); ++i) code += fmt::format("    {{{}, kPage{}}},\n", cpp_string(pages[i]), i);
  code += "}};\n\n}  // namespace\n\n";
  if (!ns.empty()) code += fmt::format("namespace {} {{\n\n", ns);
  code += fmt::format("zelk::shell::AssetSet {}() {{ return zelk::shell::AssetSet(kEntries, kScriptHashes, kPages); }}\n",
                      fn);
  if (!ns.empty()) code += fmt::format("\n}}  // namespace {}\n", ns);
  write_file(out, code);
  std::printf("zelk-shell-gen: %zu assets, %zu script hashes, %zu bytes stored for %zu\n", keys.size(),
              scripts.size(), stored_total, raw_total);
  return 0;
}

std::string raw_literal(const std::string& text, const std::string& what) {
  if (text.find(")zelk\"") != std::string::npos) die(fmt::format("{} holds the raw string delimiter", what));
  return "R\"zelk(" + text + ")zelk\"";
}

int context(const std::map<std::string, std::string>& flags) {
  const fs::path config_path = need(flags, "config");
  const fs::path capability_path = need(flags, "capability");
  const fs::path out = need(flags, "out");
  const std::string ns = need(flags, "namespace");

  const std::string config_text = read_file(config_path);
  auto config = zelk::shell::parse_shell_config(config_text);
  if (!config) die(fmt::format("{}: {}", config_path.string(), config.error()));
  auto metadata = zelk::shell::parse_app_metadata(config_text);
  if (!metadata) die(fmt::format("{}: {}", config_path.string(), metadata.error()));
  const std::string capability_text = read_file(capability_path);
  auto grants = zelk::shell::parse_capability(capability_text);
  if (!grants) die(fmt::format("{}: {}", capability_path.string(), grants.error()));
  if (config->bundle.icons.empty()) die("the bundle lists no icon for the window");

  // The window icon: the first PNG of the bundle's list, as 32x32 RGBA.
  std::string png;
  for (const auto& icon : config->bundle.icons) {
    if (icon.ends_with(".png")) {
      png = (config_path.parent_path() / icon).string();
      break;
    }
  }
  if (png.empty()) die("the bundle lists no PNG icon");
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(png.c_str(), &error);
  if (!pixbuf) die(fmt::format("cannot decode {}: {}", png, error ? error->message : "unknown error"));
  if (!gdk_pixbuf_get_has_alpha(pixbuf)) {
    GdkPixbuf* with_alpha = gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
    g_object_unref(pixbuf);
    pixbuf = with_alpha;
  }
  const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
  if (w != 32 || h != 32 || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) die(fmt::format("{} must be 32x32", png));
  std::string rgba;
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  for (int y = 0; y < h; ++y) rgba.append(reinterpret_cast<const char*>(pixels + y * stride), static_cast<size_t>(w) * 4);
  g_object_unref(pixbuf);

  std::string code = "// Generated by zelk-shell-gen from the shell configuration. Do not edit.\n";
  code += "#include <array>\n#include <cstdint>\n#include <string_view>\n\n";
  code += fmt::format("namespace {} {{\n\n", ns);
  code += fmt::format("extern const std::string_view kShellConfigJson = {};\n\n", raw_literal(config_text, "config"));
  code += fmt::format("extern const std::string_view kCapabilityJson = {};\n\n",
                      raw_literal(capability_text, "capability"));
  code += "extern const std::uint32_t kWindowIconWidth = 32;\nextern const std::uint32_t kWindowIconHeight = 32;\n";
  code += fmt::format("extern const unsigned char kWindowIconRgba[] ={};\n", byte_literal(rgba));
  code += fmt::format("extern const std::size_t kWindowIconRgbaSize = {};\n", rgba.size());
  code += fmt::format("\n}}  // namespace {}\n", ns);
  write_file(out, code);
  return 0;
}

int text(const std::map<std::string, std::string>& flags) {
  auto [ns, name] = split_qualified(need(flags, "symbol"));
  const std::string content = read_file(need(flags, "in"));
  std::string code = "// Generated by zelk-shell-gen. Do not edit.\n";
  if (!ns.empty()) code += fmt::format("namespace {} {{\n", ns);
  code += fmt::format("extern const char* const {};\nconst char* const {} = {};\n", name, name,
                      raw_literal(content, "text"));
  if (!ns.empty()) code += fmt::format("}}  // namespace {}\n", ns);
  write_file(need(flags, "out"), code);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) die("usage: zelk-shell-gen assets|context|text --flag value ...");
  const std::string mode = argv[1];
  auto flags = parse_flags(argc, argv, 2);
  if (mode == "assets") return assets(flags);
  if (mode == "context") return context(flags);
  if (mode == "text") return text(flags);
  die(fmt::format("unknown mode {}", mode));
}
