/*
 * Picks a MIME type from a resource's name and leading bytes. Known extensions decide first, then
 * file signatures, then `txt`, with a generic binary type as the fallback.
 */
#include "zelk/shell/mime.hpp"

#include <array>
#include <utility>

namespace zelk::shell {
namespace {

std::string_view extension(std::string_view key) {
  auto slash = key.rfind('/');
  // Cutting at the last slash keeps the dot of a folder, as in `v1.2/readme`, from starting an
  // extension.
  auto name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  auto dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
}

bool starts_with(std::span<const std::uint8_t> c, std::string_view sig, size_t offset = 0) {
  if (c.size() < offset + sig.size()) return false;
  for (size_t i = 0; i < sig.size(); ++i) {
    // Where char is signed, 0x89 would be negative and never equal the byte without the cast.
    if (c[offset + i] != static_cast<std::uint8_t>(sig[i])) return false;
  }
  return true;
}

}  // namespace

std::string mime_for(std::string_view key, std::span<const std::uint8_t> content) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> by_extension{{
      {"html", "text/html"},
      {"htm", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"json", "application/json"},
      {"svg", "image/svg+xml"},
      {"ico", "image/vnd.microsoft.icon"},
      {"csv", "text/csv"},
  }};
  auto ext = extension(key);
  for (const auto& [e, m] : by_extension) {
    if (ext == e) return std::string(m);
  }
  if (starts_with(content, "wOF2") || starts_with(content, "wOFF")) return "application/font-woff";
  if (starts_with(content, "\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts_with(content, "\xff\xd8\xff")) return "image/jpeg";
  if (starts_with(content, "GIF8")) return "image/gif";
  // Bytes 4 to 7 of a RIFF file hold its size, so the format name is compared at offset 8.
  if (starts_with(content, "RIFF") && starts_with(content, "WEBP", 8)) return "image/webp";
  // The explicit length keeps the leading NUL from ending the view at zero characters, which would
  // match any content.
  if (starts_with(content, std::string_view("\0asm", 4))) return "application/wasm";
  if (ext == "txt") return "text/plain";
  return "application/octet-stream";
}

}  // namespace zelk::shell
