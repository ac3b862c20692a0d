#include "conflict/utf8_lossy.hpp"

#include <cstdint>

namespace zelk::desktop::conflict {

std::string utf8_lossy(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  std::string out;
  out.reserve(n);
  size_t i = 0;
  size_t clean_from = 0;  // start of the current run of valid bytes
  auto flush = [&](size_t upto) { out.append(bytes.data() + clean_from, upto - clean_from); };
  while (i < n) {
    const unsigned char c = b[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    // Allowed range of the second byte depends on the first (no overlongs,
    // no surrogates, nothing above U+10FFFF).
    size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    }
    if (need == 0) {
      flush(i);
      out += kReplacement;
      ++i;
      clean_from = i;
      continue;
    }
    size_t k = 1;
    bool ok = true;
    for (; k <= need; ++k) {
      if (i + k >= n) {
        ok = false;
        break;
      }
      const unsigned char cc = b[i + k];
      const unsigned char l = k == 1 ? lo : 0x80;
      const unsigned char h = k == 1 ? hi : 0xBF;
      if (cc < l || cc > h) {
        ok = false;
        break;
      }
    }
    if (ok) {
      i += need + 1;
      continue;
    }
    // Bytes 0..k-1 form the maximal invalid subpart.
    flush(i);
    out += kReplacement;
    i += k;
    clean_from = i;
  }
  flush(n);
  return out;
}

}  // namespace zelk::desktop::conflict
