/*
 * Looks up embedded assets by exact key and unpacks them from Brotli on every get, with nothing
 * cached. It also puts together the hashes that a page's policy needs. Lookups walk the entries in
 * order, so the first of two equal keys wins.
 */
#include "zelk/shell/asset_set.hpp"

#include <brotli/decode.h>

#include <memory>

namespace zelk::shell {

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  std::vector<std::uint8_t> out;
  // Only a first guess, doubled whenever the decoder asks for more: a stream of 1000 bytes starts
  // with 5024.
  out.resize(stream.size() * 4 + 1024);
  size_t avail_in = stream.size();
  const std::uint8_t* next_in = stream.data();
  size_t written = 0;
  while (true) {
    // Space and position are worked out afresh in each round, because growing the vector may move
    // its buffer.
    size_t avail_out = out.size() - written;
    std::uint8_t* next_out = out.data() + written;
    BrotliDecoderResult r =
        BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    written = out.size() - avail_out;
    if (r == BROTLI_DECODER_RESULT_SUCCESS) {
      // Trailing bytes after the stream mean the entry is not one Brotli stream.
      if (avail_in != 0) return std::nullopt;
      out.resize(written);
      return out;
    }
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      out.resize(out.size() * 2);
      continue;
    }
    return std::nullopt;  // error, or input ended before the stream did
  }
}

std::optional<std::vector<std::uint8_t>> AssetSet::get(std::string_view key) const {
  for (const auto& e : entries_) {
    if (e.key == key) return brotli_decompress(e.stored);
  }
  return std::nullopt;
}

bool AssetSet::contains(std::string_view key) const {
  for (const auto& e : entries_) {
    if (e.key == key) return true;
  }
  return false;
}

std::vector<std::string> AssetSet::csp_hashes(std::string_view page) const {
  // Global hashes come first and the page's own follow; an unknown page gets just the global ones.
  std::vector<std::string> out(global_hashes_.begin(), global_hashes_.end());
  for (const auto& p : pages_) {
    if (p.page == page) out.insert(out.end(), p.hashes.begin(), p.hashes.end());
  }
  return out;
}

}  // namespace zelk::shell
