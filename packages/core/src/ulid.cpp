/*
 * Builds, parses and prints 128-bit ids made of a 48-bit millisecond time above 80 random bits.
 * The text form is 26 characters of 5 bits each, highest bits first, over an alphabet in ascending
 * ASCII order, so text sorts as the value does.
 */
#include "zelk/core/ulid.hpp"

#include <array>

#include "zelk/core/random.hpp"
#include "zelk/core/time.hpp"

namespace zelk::core {
namespace {

constexpr std::string_view kAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

int decode_char(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  const auto pos = kAlphabet.find(c);
  return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}

}  // namespace

std::string_view ulid_error_text(UlidError e) {
  return e == UlidError::InvalidLength ? "invalid length" : "invalid character";
}

Ulid Ulid::generate() { return generate_at(now_ms()); }

Ulid Ulid::generate_at(int64_t ms) {
  std::array<unsigned char, 10> rnd{};
  fill_random(rnd.data(), rnd.size());
  // A time wider than 48 bits, or a negative one, keeps only its low 48 bits.
  u128 v = static_cast<u128>(static_cast<uint64_t>(ms) & 0xFFFFFFFFFFFFull) << 80;
  u128 r = 0;
  for (unsigned char b : rnd) r = (r << 8) | b;
  return Ulid(v | r);
}

std::expected<Ulid, UlidError> Ulid::parse(std::string_view text) {
  if (text.size() != 26) return std::unexpected(UlidError::InvalidLength);
  u128 v = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const int d = decode_char(text[i]);
    // 26 characters carry 130 bits, so the first may add only 3: '7' fits, '8' would overflow.
    if (d < 0 || (i == 0 && d > 7)) return std::unexpected(UlidError::InvalidCharacter);
    v = (v << 5) | static_cast<unsigned>(d);
  }
  return Ulid(v);
}

std::string Ulid::to_string() const {
  std::string out(26, '0');
  u128 v = value_;
  for (int i = 25; i >= 0; --i) {
    out[static_cast<size_t>(i)] = kAlphabet[static_cast<size_t>(v & 31)];
    v >>= 5;
  }
  return out;
}

}  // namespace zelk::core
