#pragma once

#include <compare>
#include <cstdint>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace zelk::core {

__extension__ typedef unsigned __int128 u128;

enum class UlidError { InvalidLength, InvalidCharacter };

// "invalid length" or "invalid character".
std::string_view ulid_error_text(UlidError e);

// A 128-bit ULID: 48 bits of milliseconds, 80 random bits. Compared by value.
class Ulid {
 public:
  Ulid() = default;
  static Ulid from_value(u128 v) { return Ulid(v); }

  // Fresh id stamped with the current time; randomness from the kernel.
  static Ulid generate();
  static Ulid generate_at(int64_t ms);

  // Exactly 26 Crockford base-32 characters in either case; I L O U refused,
  // first character at most 7; nothing trimmed.
  static std::expected<Ulid, UlidError> parse(std::string_view text);

  // Canonical upper-case text.
  std::string to_string() const;
  int64_t timestamp_ms() const { return static_cast<int64_t>(value_ >> 80); }
  u128 value() const { return value_; }

  friend bool operator==(const Ulid&, const Ulid&) = default;
  friend std::strong_ordering operator<=>(const Ulid& a, const Ulid& b) { return a.value_ <=> b.value_; }

 private:
  explicit Ulid(u128 v) : value_(v) {}
  u128 value_ = 0;
};

struct UlidHash {
  size_t operator()(const Ulid& u) const noexcept {
    const auto v = u.value();
    return std::hash<uint64_t>{}(static_cast<uint64_t>(v) ^ static_cast<uint64_t>(v >> 64) * 0x9E3779B97F4A7C15ull);
  }
};

}  // namespace zelk::core
