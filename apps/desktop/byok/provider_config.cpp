/*
 * Keeps each provider's key status in the provider_config table and turns rows into the views sent
 * to the page. Storing a key marks the provider as validating, a probe then records the outcome,
 * and removing the record brings the view back to missing. The loaders share one row parser, and a
 * provider without a row still gets a view. Database errors and unreadable rows are returned to
 * the caller.
 */
#include "byok/provider_config.hpp"

#include <array>

#include <fmt/format.h>

#include "zelk/core/time.hpp"

namespace zelk::desktop::byok {
namespace {

// Indexed by the numeric value of ValidationStatus, so the order must match the enum. These words
// are also what the table stores, so changing one makes existing rows unreadable.
constexpr std::array<std::string_view, 5> kStatus = {"untested", "validating", "valid", "invalid", "missing"};

// Columns from `first` on: validation_status, last_tested_at, cli_path, model_default.
std::expected<ProviderConfigView, db::SqlError> view_from_row(core::Provider p, const db::Row& row, size_t first) {
  // first lets two queries share this parser: load_view selects the status as column 0, while
  // load_all_views has the provider name there and passes 1.
  ProviderConfigView v{.provider = p};
  auto status = row.text(first);
  if (!status) return std::unexpected(status.error());
  auto parsed = validation_status_from_text(*status);
  // The read itself worked, so there is no database error code to pass on and 0 is used. An
  // unknown word is an error, not a silent fall back to some default status.
  if (!parsed) return std::unexpected(db::SqlError{0, fmt::format("unknown validation_status `{}`", *status)});
  v.status = *parsed;
  auto tested = row.opt_int64(first + 1);
  auto cli = row.opt_text(first + 2);
  auto model = row.opt_text(first + 3);
  if (!tested) return std::unexpected(tested.error());
  if (!cli) return std::unexpected(cli.error());
  if (!model) return std::unexpected(model.error());
  v.last_tested_at_ms = *tested;
  v.cli_path = std::move(*cli);
  v.model_default = std::move(*model);
  return v;
}

}  // namespace

std::string_view validation_status_text(ValidationStatus s) { return kStatus[static_cast<size_t>(s)]; }

std::optional<ValidationStatus> validation_status_from_text(std::string_view text) {
  for (size_t i = 0; i < kStatus.size(); ++i) {
    if (kStatus[i] == text) return static_cast<ValidationStatus>(i);
  }
  return std::nullopt;
}

std::string_view provider_display_name(core::Provider p) {
  switch (p) {
    case core::Provider::ClaudeCode: return "Claude Code";
    case core::Provider::CodexCli: return "Codex CLI";
    case core::Provider::CursorCli: return "Cursor CLI";
    case core::Provider::Aider: return "Aider";
    case core::Provider::Cline: return "Cline";
    case core::Provider::OpenCode: return "OpenCode";
    case core::Provider::Ollama: return "Ollama";
  }
  // Reached only by a value outside the enumerators above. Leaving out a default case lets the
  // compiler warn when a new provider is not handled.
  return "";
}

std::string provider_account(core::Provider p) { return fmt::format("provider:{}", core::provider_wire(p)); }

nlohmann::ordered_json ProviderConfigView::to_json() const {
  nlohmann::ordered_json j;
  j["provider"] = core::provider_wire(provider);
  j["displayName"] = provider_display_name(provider);
  j["validationStatus"] = validation_status_text(status);
  // Absent values are written as null instead of being left out, so the object has the same six
  // keys for every provider.
  j["lastTestedAt"] = last_tested_at_ms ? nlohmann::ordered_json(core::datetime_json(core::datetime_from_ms(*last_tested_at_ms)))
                                        : nlohmann::ordered_json(nullptr);
  j["cliPath"] = cli_path ? nlohmann::ordered_json(*cli_path) : nlohmann::ordered_json(nullptr);
  j["modelDefault"] = model_default ? nlohmann::ordered_json(*model_default) : nlohmann::ordered_json(nullptr);
  return j;
}

std::expected<void, db::SqlError> record_key_stored(db::DbPool& pool, core::Provider p) {
  const int64_t now = core::now_ms();
  // The upsert relies on provider being unique in the table. On a conflict created_at, cli_path
  // and model_default keep their values, while the old probe's message and time are cleared
  // because they belong to the previous key.
  auto r = pool.execute(
      "INSERT INTO provider_config (provider, validation_status, validation_message, last_tested_at, created_at, "
      "updated_at) VALUES (?1, 'validating', NULL, NULL, ?2, ?2) "
      "ON CONFLICT(provider) DO UPDATE SET validation_status = 'validating', validation_message = NULL, "
      "last_tested_at = NULL, updated_at = excluded.updated_at",
      {core::provider_wire(p), now});
  if (!r) return std::unexpected(r.error());
  return {};
}

std::expected<void, db::SqlError> record_probe(db::DbPool& pool, core::Provider p, ValidationStatus status,
                                               std::string_view message, int64_t tested_at_ms) {
  // Also an upsert, so a probe of a provider without a row creates one. ?4 fills all three times
  // on insert, so updated_at is the time of the test, not of this write; on a conflict created_at
  // stays as it was.
  auto r = pool.execute(
      "INSERT INTO provider_config (provider, validation_status, validation_message, last_tested_at, created_at, "
      "updated_at) VALUES (?1, ?2, ?3, ?4, ?4, ?4) "
      "ON CONFLICT(provider) DO UPDATE SET validation_status = excluded.validation_status, "
      "validation_message = excluded.validation_message, last_tested_at = excluded.last_tested_at, "
      "updated_at = excluded.updated_at",
      {core::provider_wire(p), validation_status_text(status), message, tested_at_ms});
  if (!r) return std::unexpected(r.error());
  return {};
}

std::expected<void, db::SqlError> remove_record(db::DbPool& pool, core::Provider p) {
  auto r = pool.execute("DELETE FROM provider_config WHERE provider = ?1", {core::provider_wire(p)});
  if (!r) return std::unexpected(r.error());
  return {};
}

std::expected<ProviderConfigView, db::SqlError> load_view(db::DbPool& pool, core::Provider p) {
  auto row = pool.query_optional(
      "SELECT validation_status, last_tested_at, cli_path, model_default FROM provider_config WHERE provider = ?1",
      {core::provider_wire(p)});
  if (!row) return std::unexpected(row.error());
  // The outer result tells whether the query worked, the inner optional whether a row exists. No
  // row is a normal answer and yields the default view with status missing.
  if (!*row) return ProviderConfigView{.provider = p};
  return view_from_row(p, **row, 0);
}

std::expected<std::vector<ProviderConfigView>, db::SqlError> load_all_views(db::DbPool& pool) {
  auto rows = pool.query("SELECT provider, validation_status, last_tested_at, cli_path, model_default FROM provider_config");
  if (!rows) return std::unexpected(rows.error());
  std::vector<ProviderConfigView> out;
  // Walking the provider list instead of the rows fixes the output order and fills gaps. Rows with
  // an unknown provider name match nothing and are skipped, but one unreadable row of a known
  // provider fails the whole call.
  for (const auto p : core::kAllProviders) {
    ProviderConfigView v{.provider = p};
    for (const auto& r : *rows) {
      auto name = r.text(0);
      if (!name) return std::unexpected(name.error());
      if (*name != core::provider_wire(p)) continue;
      auto parsed = view_from_row(p, r, 1);
      if (!parsed) return std::unexpected(parsed.error());
      v = std::move(*parsed);
    }
    out.push_back(std::move(v));
  }
  return out;
}

}  // namespace zelk::desktop::byok
