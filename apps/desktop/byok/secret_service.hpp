#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zelk::desktop::byok {

// The desktop's Secret Service (GNOME Keyring, KWallet) through libsecret: one
// item per secret, found by the attributes "service" and "account", kept across
// reboots. Every error means that no Secret Service answered (no session bus,
// nobody owning the name, a locked or refused collection): callers then fall
// back to the kernel keyring.

// Whether a session bus can be reached at all, without starting one.
bool session_bus_reachable();

// The stored secret, or nullopt when the service answered and holds none.
std::expected<std::optional<std::string>, std::string> secret_service_read(std::string_view service,
                                                                           std::string_view account);
std::expected<void, std::string> secret_service_write(std::string_view service, std::string_view account,
                                                      std::string_view secret);
// Whether an item was removed.
std::expected<bool, std::string> secret_service_remove(std::string_view service, std::string_view account);

}  // namespace zelk::desktop::byok
