/*
 * Reads, stores and deletes secrets by account name over two stores, the Secret Service first and
 * the kernel keyring as fallback. Each operation first has the account name checked and turned
 * into the kernel key's description. A secret found only in the kernel keyring is moved over
 * during a read, provided the Secret Service answered.
 */
#include "byok/keychain.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "byok/endpoints.hpp"
#include "byok/keyring.hpp"
#include "byok/secret_service.hpp"
#include "zelk/core/log.hpp"

namespace zelk::desktop::byok {
namespace {

// The kernel refuses descriptions of 4096 bytes and more.
constexpr size_t kMaxDescription = 4095;

// Runs before either store is touched, so a bad name is refused the same way for both. With the
// service "zelk", the account "provider:openai" becomes "zelk:provider:openai".
std::expected<std::string, CommandError> entry_description(std::string_view account) {
  if (account.empty()) return std::unexpected(CommandError::keyring("entry init: account name must not be empty"));
  if (account.find('\0') != std::string_view::npos) {
    return std::unexpected(CommandError::keyring("entry init: account name contains a NUL byte"));
  }
  std::string desc = fmt::format("{}:{}", keyring_service(), account);
  // The limit applies to the whole description: "zelk:" takes 5 bytes, which leaves 4090 for the
  // account.
  if (desc.size() > kMaxDescription) {
    return std::unexpected(CommandError::keyring("entry init: account name too long for the keyring"));
  }
  return desc;
}

// Judges by the wording of the error, ignoring case, so a change to those messages changes which
// error keychain_get returns.
bool reads_as_missing(const std::string& text) {
  std::string low(text);
  std::ranges::transform(low, low.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return low.find("no entry") != std::string::npos || low.find("not found") != std::string::npos;
}

// Drops the prefix for messages only: "provider:openai" is shown as "openai", while the stores
// keep the full name.
std::string_view shown_account(std::string_view account) {
  constexpr std::string_view prefix = "provider:";
  if (account.starts_with(prefix)) account.remove_prefix(prefix.size());
  return account;
}

constexpr std::string_view kTarget = "zelk.keychain";

// A key found only in the kernel keyring (emptied at every reboot) moves to the
// Secret Service; the kernel copy goes once the move succeeded.
void move_to_secret_service(std::string_view account, const std::string& description, const std::string& secret) {
  if (auto stored = secret_service_write(keyring_service(), account, secret); !stored) {
    core::log::warn(kTarget, fmt::format("key for {} stays in the kernel keyring: {}", account, stored.error()));
    return;
  }
  (void)keyring_remove(description);
  core::log::info(kTarget, fmt::format("key for {} moved to the Secret Service", account));
}

}  // namespace

std::expected<std::string, CommandError> keychain_get(std::string_view account) {
  auto desc = entry_description(account);
  if (!desc) return std::unexpected(desc.error());
  // Three outcomes matter here: a secret, an answer without one, and an error. The last two both
  // lead on to the kernel keyring.
  auto from_service = secret_service_read(keyring_service(), account);
  if (from_service && *from_service) return std::move(**from_service);
  auto secret = keyring_read(*desc);
  // Moves only when the Secret Service answered without an entry; after an error the kernel copy
  // stays where it is. The secret is lent to the move, so it can still be returned below even if
  // the move fails.
  if (secret && from_service) move_to_secret_service(account, *desc, *secret);
  if (secret) return std::move(*secret);
  // An absent key is a matter of setup and becomes a validation error; other failures of the store
  // are reported as keyring errors.
  if (reads_as_missing(secret.error().text)) {
    return std::unexpected(
        CommandError::validation("byok", fmt::format("no key configured for {}", shown_account(account))));
  }
  return std::unexpected(CommandError::keyring(fmt::format("get: {}", secret.error().text)));
}

std::expected<void, CommandError> keychain_set(std::string_view account, std::string_view secret) {
  auto desc = entry_description(account);
  if (!desc) return std::unexpected(desc.error());
  if (auto stored = secret_service_write(keyring_service(), account, secret)) {
    (void)keyring_remove(*desc);  // no stale copy left to be found later
    return {};
  }
  // Reached only when the Secret Service did not take the secret; its error is dropped, and the
  // caller sees a failure only if this write fails too.
  if (auto ok = keyring_write(*desc, secret); !ok) {
    return std::unexpected(CommandError::keyring(fmt::format("set: {}", ok.error().text)));
  }
  return {};
}

std::expected<void, CommandError> keychain_delete(std::string_view account) {
  auto desc = entry_description(account);
  if (!desc) return std::unexpected(desc.error());
  // A failure here does not stop the deletion: it is logged if the session bus can be reached, and
  // the kernel copy is removed either way.
  if (auto removed = secret_service_remove(keyring_service(), account); !removed && session_bus_reachable()) {
    core::log::warn(kTarget, fmt::format("Secret Service not reached removing {}: {}", account, removed.error()));
  }
  // An entry that does not exist counts as deleted, so deleting an account that has no kernel copy
  // succeeds.
  if (auto ok = keyring_remove(*desc); !ok && !ok.error().no_entry()) {
    return std::unexpected(CommandError::keyring(fmt::format("delete: {}", ok.error().text)));
  }
  return {};
}

}  // namespace zelk::desktop::byok
