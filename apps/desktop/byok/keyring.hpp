#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace zelk::desktop::byok {

// The Linux kernel key-retention service, user keyring (@u), keys of type
// "user". Keys are found with keyctl_search: the session keyring is left alone
// (adding to it creates a fresh session keyring that hides @u from later lookups).
struct KeyringError {
  int code = 0;       // errno of the failing call
  std::string text;   // "no entry ..." when nothing is stored under the description
  bool no_entry() const;
};

std::expected<std::string, KeyringError> keyring_read(std::string_view description);
std::expected<void, KeyringError> keyring_write(std::string_view description, std::string_view secret);
// Unlinks and invalidates the key; a missing key is a KeyringError with no_entry().
std::expected<void, KeyringError> keyring_remove(std::string_view description);

}  // namespace zelk::desktop::byok
