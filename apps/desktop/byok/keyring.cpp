/*
 * Stores, reads and removes secrets as keys in the kernel's per-user keyring. Reading and removing
 * first search for the key's serial number by description, while writing needs no search. Each
 * failing call's errno becomes a KeyringError that tells an absent key from other failures.
 */
#include "byok/keyring.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string.h>

#include <fmt/format.h>
#include <keyutils.h>

namespace zelk::desktop::byok {
namespace {

constexpr const char* kType = "user";

// A revoked or expired key can no longer be read, so it counts as absent just like one that was
// never stored.
bool missing_code(int code) { return code == ENOKEY || code == EKEYREVOKED || code == EKEYEXPIRED; }

KeyringError error_from(int code, std::string_view what) {
  if (missing_code(code)) return {code, fmt::format("no entry in the user keyring ({})", std::strerror(code))};
  return {code, fmt::format("{}: {}", what, std::strerror(code))};
}

std::expected<key_serial_t, KeyringError> find(const std::string& description) {
  // The final 0 names no destination keyring, so the search does not link the key anywhere else.
  const key_serial_t id = keyctl_search(KEY_SPEC_USER_KEYRING, kType, description.c_str(), 0);
  if (id < 0) return std::unexpected(error_from(errno, "keyctl_search"));
  return id;
}

}  // namespace

bool KeyringError::no_entry() const { return missing_code(code); }

std::expected<std::string, KeyringError> keyring_read(std::string_view description) {
  const std::string desc(description);
  auto id = find(desc);
  if (!id) return std::unexpected(id.error());
  void* buffer = nullptr;
  const long n = keyctl_read_alloc(*id, &buffer);
  if (n < 0) return std::unexpected(error_from(errno, "keyctl_read"));
  // Built from the returned length, not up to a NUL, so binary secrets survive.
  std::string secret(static_cast<const char*>(buffer), static_cast<size_t>(n));
  // Wipes the temporary copy before it is freed; a plain memset here could be optimised away. The
  // returned string still holds the secret.
  explicit_bzero(buffer, static_cast<size_t>(n));
  std::free(buffer);
  return secret;
}

std::expected<void, KeyringError> keyring_write(std::string_view description, std::string_view secret) {
  const std::string desc(description);
  // add_key replaces the payload of a key with the same description in @u.
  const key_serial_t id = add_key(kType, desc.c_str(), secret.data(), secret.size(), KEY_SPEC_USER_KEYRING);
  if (id < 0) return std::unexpected(error_from(errno, "add_key"));
  return {};
}

std::expected<void, KeyringError> keyring_remove(std::string_view description) {
  const std::string desc(description);
  auto id = find(desc);
  if (!id) return std::unexpected(id.error());
  if (keyctl_unlink(*id, KEY_SPEC_USER_KEYRING) < 0) return std::unexpected(error_from(errno, "keyctl_unlink"));
  // Drops the payload at once even if some other keyring still links the key.
  (void)keyctl_invalidate(*id);
  return {};
}

}  // namespace zelk::desktop::byok
