#include "byok/secret_service.hpp"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string.h>

#include <fmt/format.h>

#include "zelk/core/utf8.hpp"
#include "zelk/core/try.hpp"

namespace zelk::desktop::byok {
namespace {

// Matched on attributes only, so `secret-tool lookup service zelk account ...` finds the items too.
const SecretSchema* schema() {
  static const SecretSchema s = {"org.zelk.Credential",
                                 SECRET_SCHEMA_DONT_MATCH_NAME,
                                 {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

std::string message_of(GError* e, std::string_view what) {
  return fmt::format("{}: {}", what, e && e->message ? e->message : "no answer");
}

std::expected<void, std::string> usable_text(std::string_view text, std::string_view what) {
  if (text.find('\0') != std::string_view::npos || !core::utf8::is_valid(text)) {
    return std::unexpected(fmt::format("{} is not text the Secret Service can hold", what));
  }
  return {};
}

}  // namespace

bool session_bus_reachable() {
  // GDBus would otherwise try to start a bus of its own (dbus-launch) when none is named.
  if (const char* addr = std::getenv("DBUS_SESSION_BUS_ADDRESS"); addr && *addr) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  struct stat st{};
  return ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

std::expected<std::optional<std::string>, std::string> secret_service_read(std::string_view service,
                                                                           std::string_view account) {
  if (!session_bus_reachable()) return std::unexpected(std::string("no session bus"));
  ZELK_TRY(usable_text(account, "the account name"));
  const std::string svc(service), acc(account);
  GError* raw = nullptr;
  gchar* found = secret_password_lookup_sync(schema(), nullptr, &raw, "service", svc.c_str(), "account", acc.c_str(),
                                             nullptr);
  ErrorPtr error(raw);
  if (error) return std::unexpected(message_of(error.get(), "lookup"));
  if (!found) return std::optional<std::string>{};
  std::string secret(found);
  secret_password_free(found);  // clears the memory before freeing it
  return std::optional<std::string>(std::move(secret));
}

std::expected<void, std::string> secret_service_write(std::string_view service, std::string_view account,
                                                      std::string_view secret) {
  if (!session_bus_reachable()) return std::unexpected(std::string("no session bus"));
  ZELK_TRY(usable_text(account, "the account name"));
  ZELK_TRY(usable_text(secret, "the secret"));
  const std::string svc(service), acc(account);
  std::string value(secret);
  const std::string label = fmt::format("{}: {}", svc, acc);
  GError* raw = nullptr;
  const gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                                                     nullptr, &raw, "service", svc.c_str(), "account", acc.c_str(),
                                                     nullptr);
  ErrorPtr error(raw);
  explicit_bzero(value.data(), value.size());
  if (!stored || error) return std::unexpected(message_of(error.get(), "store"));
  return {};
}

std::expected<bool, std::string> secret_service_remove(std::string_view service, std::string_view account) {
  if (!session_bus_reachable()) return std::unexpected(std::string("no session bus"));
  ZELK_TRY(usable_text(account, "the account name"));
  const std::string svc(service), acc(account);
  GError* raw = nullptr;
  const gboolean removed =
      secret_password_clear_sync(schema(), nullptr, &raw, "service", svc.c_str(), "account", acc.c_str(), nullptr);
  ErrorPtr error(raw);
  if (error) return std::unexpected(message_of(error.get(), "clear"));
  return removed != FALSE;
}

}  // namespace zelk::desktop::byok
