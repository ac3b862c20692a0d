#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/db_pool.hpp"
#include "zelk/core/provider.hpp"

namespace zelk::desktop::byok {

enum class ValidationStatus { Untested, Validating, Valid, Invalid, Missing };

// "untested", "validating", "valid", "invalid", "missing"
std::string_view validation_status_text(ValidationStatus s);
std::optional<ValidationStatus> validation_status_from_text(std::string_view text);

// "Claude Code", "Codex CLI", "Cursor CLI", "Aider", "Cline", "OpenCode", "Ollama"
std::string_view provider_display_name(core::Provider p);

// The keyring account of a provider's key: "provider:{wire}".
std::string provider_account(core::Provider p);

// One provider's key status as the page sees it.
struct ProviderConfigView {
  core::Provider provider;
  ValidationStatus status = ValidationStatus::Missing;
  std::optional<int64_t> last_tested_at_ms;
  std::optional<std::string> cli_path;
  std::optional<std::string> model_default;

  // {provider, displayName, validationStatus, lastTestedAt, cliPath, modelDefault}
  nlohmann::ordered_json to_json() const;
};

// The provider_config table (the key itself lives in the keyring only).
// A new key: status validating, message and last test cleared.
std::expected<void, db::SqlError> record_key_stored(db::DbPool& pool, core::Provider p);
// The outcome of a probe: status, message and time.
std::expected<void, db::SqlError> record_probe(db::DbPool& pool, core::Provider p, ValidationStatus status,
                                               std::string_view message, int64_t tested_at_ms);
std::expected<void, db::SqlError> remove_record(db::DbPool& pool, core::Provider p);
// The stored record, or the `missing` view.
std::expected<ProviderConfigView, db::SqlError> load_view(db::DbPool& pool, core::Provider p);
// Seven views in Provider order.
std::expected<std::vector<ProviderConfigView>, db::SqlError> load_all_views(db::DbPool& pool);

}  // namespace zelk::desktop::byok
