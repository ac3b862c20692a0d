#include "byok/keychain.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "byok/endpoints.hpp"
#include "byok/keyring.hpp"

namespace zelk::desktop::byok {
namespace {

// The kernel refuses descriptions of 4096 bytes and more.
constexpr size_t kMaxDescription = 4095;

std::expected<std::string, CommandError> entry_description(std::string_view account) {
  if (account.empty()) return std::unexpected(CommandError::keyring("entry init: account name must not be empty"));
  if (account.find('\0') != std::string_view::npos) {
    return std::unexpected(CommandError::keyring("entry init: account name contains a NUL byte"));
  }
  std::string desc = fmt::format("{}:{}", keyring_service(), account);
  if (desc.size() > kMaxDescription) {
    return std::unexpected(CommandError::keyring("entry init: account name too long for the keyring"));
  }
  return desc;
}

bool reads_as_missing(const std::string& text) {
  std::string low(text);
  std::ranges::transform(low, low.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return low.find("no entry") != std::string::npos || low.find("not found") != std::string::npos;
}

std::string_view shown_account(std::string_view account) {
  constexpr std::string_view prefix = "provider:";
  if (account.starts_with(prefix)) account.remove_prefix(prefix.size());
  return account;
}

}  // namespace

std::expected<std::string, CommandError> keychain_get(std::string_view account) {
  auto desc = entry_description(account);
  if (!desc) return std::unexpected(desc.error());
  auto secret = keyring_read(*desc);
  if (secret) return std::move(*secret);
  if (reads_as_missing(secret.error().text)) {
    return std::unexpected(
        CommandError::validation("byok", fmt::format("no key configured for {}", shown_account(account))));
  }
  return std::unexpected(CommandError::keyring(fmt::format("get: {}", secret.error().text)));
}

std::expected<void, CommandError> keychain_set(std::string_view account, std::string_view secret) {
  auto desc = entry_description(account);
  if (!desc) return std::unexpected(desc.error());
  if (auto ok = keyring_write(*desc, secret); !ok) {
    return std::unexpected(CommandError::keyring(fmt::format("set: {}", ok.error().text)));
  }
  return {};
}

std::expected<void, CommandError> keychain_delete(std::string_view account) {
  auto desc = entry_description(account);
  if (!desc) return std::unexpected(desc.error());
  if (auto ok = keyring_remove(*desc); !ok && !ok.error().no_entry()) {
    return std::unexpected(CommandError::keyring(fmt::format("delete: {}", ok.error().text)));
  }
  return {};
}

}  // namespace zelk::desktop::byok
