#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "ipc/command_error.hpp"

namespace zelk::desktop::byok {

// Secrets under the service "zelk" and an account name ("provider:claude_code",
// "git:github", ...): in the desktop's Secret Service (GNOME Keyring, KWallet)
// when one answers on the session bus, so they survive a reboot; otherwise in
// the kernel user keyring. A key found only in the kernel keyring is moved to the
// Secret Service on its first read. Synchronous; callers run them on their own
// command job.
//
// keychain_get errors:
//   Keyring "entry init: {}"       the account cannot name an entry (empty, too long, NUL)
//   Validation byok "no key configured for {account without provider:}"   nothing stored
//   Keyring "get: {}"              any other read failure
std::expected<std::string, CommandError> keychain_get(std::string_view account);

// Keyring "entry init: {}" or "set: {}".
std::expected<void, CommandError> keychain_set(std::string_view account, std::string_view secret);

// Removing an entry that does not exist succeeds. Keyring "entry init: {}" or "delete: {}".
std::expected<void, CommandError> keychain_delete(std::string_view account);

}  // namespace zelk::desktop::byok
