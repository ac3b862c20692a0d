// ULID text from pages, the database and peers: parse never fails loudly, and what it
// accepts writes back as the same id (case folded).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "zelk/core/ulid.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto id = zelk::core::Ulid::parse(text);
  if (!id) return 0;
  const auto again = zelk::core::Ulid::parse(id->to_string());
  if (!again || *again != *id) std::abort();
  return 0;
}
