#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::shell {

// One embedded file: its absolute URL path ("/index.html") and its bytes as one Brotli stream.
struct AssetEntry {
  std::string_view key;
  std::span<const std::uint8_t> stored;
};

// Hashes of the inline scripts and styles of one HTML page.
struct PageHashes {
  std::string_view page;
  std::span<const std::string_view> hashes;
};

// The front end compiled into the program: files stay compressed in the image and are
// decompressed on every request. The tables are static data of the program; the set only
// refers to them.
class AssetSet {
 public:
  AssetSet() = default;
  AssetSet(std::span<const AssetEntry> entries, std::span<const std::string_view> global_hashes,
           std::span<const PageHashes> pages)
      : entries_(entries), global_hashes_(global_hashes), pages_(pages) {}

  void setup() const {}

  // Uncompressed bytes of the entry with exactly this key, in a new buffer; none when the
  // key is absent or the stream does not decompress.
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;

  bool contains(std::string_view key) const;

  // Every entry in table order, as key and stored bytes.
  std::span<const AssetEntry> iter() const { return entries_; }

  // The global script hashes, then the page's own list (nothing more for unknown pages).
  std::vector<std::string> csp_hashes(std::string_view page) const;

  std::span<const std::string_view> global_hashes() const { return global_hashes_; }

 private:
  std::span<const AssetEntry> entries_;
  std::span<const std::string_view> global_hashes_;
  std::span<const PageHashes> pages_;
};

// Decompresses one Brotli stream; none when it is corrupt or truncated.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream);

}  // namespace zelk::shell
