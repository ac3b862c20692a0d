// Percent decoding of URL parts: any text decodes without fault, every byte escaped
// decodes back to itself, and text without a '%' is left as it is.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "zelk/core/percent.hpp"

namespace {

std::string escape_all(std::string_view bytes, bool upper) {
  static constexpr char kLower[] = "0123456789abcdef";
  static constexpr char kUpper[] = "0123456789ABCDEF";
  const char* digits = upper ? kUpper : kLower;
  std::string out;
  for (const unsigned char c : bytes) {
    out += '%';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string decoded = zelk::core::percent_decode(bytes);
  if (decoded.size() > bytes.size()) std::abort();
  if (bytes.find('%') == std::string_view::npos && decoded != bytes) std::abort();
  if (zelk::core::percent_decode(escape_all(bytes, size % 2 == 0)) != bytes) std::abort();
  return 0;
}
