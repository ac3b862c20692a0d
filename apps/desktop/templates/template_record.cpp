/*
 * Converts task_template rows into TaskTemplate values and those values into JSON. load_template
 * selects one row with kTemplateColumns and passes it to template_from_row, which reads columns by
 * position, so that select list and the indices here have to change together. Decoding stops at
 * the first fault and returns an error instead of a partly filled record.
 */
#include "templates/template_record.hpp"

#include <array>
#include <vector>

#include <fmt/format.h>

#include "ipc/args.hpp"

namespace zelk::desktop::templates {

namespace {

// Compared as exact text, so a stored "[ ]" would come back as a recipe, not as none.
constexpr std::string_view kNoRecipe = "[]";

// Builds the list of names from kAllProviders, so a provider added there appears in the message
// without a change here.
std::string provider_parse_failure(std::string_view text) {
  std::array<std::string_view, core::kAllProviders.size()> names{};
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = core::provider_wire(core::kAllProviders[i]);
  return unknown_variant(text, names);
}

}  // namespace

// ordered_json keeps insertion order, so the order of these assignments is the key order of the
// output. An absent optional becomes an explicit null, which keeps all nine keys present.
nlohmann::ordered_json template_json(const TaskTemplate& t) {
  nlohmann::ordered_json j;
  j["id"] = t.id;
  j["projectId"] = t.project_id;
  j["name"] = t.name;
  j["description"] = t.description ? nlohmann::ordered_json(*t.description) : nlohmann::ordered_json(nullptr);
  j["prompt"] = t.prompt;
  j["provider"] = t.provider ? nlohmann::ordered_json(std::string(core::provider_wire(*t.provider)))
                             : nlohmann::ordered_json(nullptr);
  j["hooksRecipeJson"] =
      t.hooks_recipe_json ? nlohmann::ordered_json(*t.hooks_recipe_json) : nlohmann::ordered_json(nullptr);
  j["createdAtMs"] = t.created_at_ms;
  j["updatedAtMs"] = t.updated_at_ms;
  return j;
}

std::expected<core::Ulid, CommandError> parse_template_id(std::string_view text) {
  auto id = core::Ulid::parse(text);
  if (!id) return std::unexpected(CommandError::validation("template_id", "template_id is not a valid ULID"));
  return *id;
}

std::expected<TaskTemplate, CommandError> template_from_row(const db::Row& row) {
  std::array<std::string, 5> text;  // id, project_id, name, prompt, hooks_json
  // Positions of the required texts within kTemplateColumns. The slot number differs from the
  // column number once a nullable column is skipped: prompt is column 4 but lands in text[3].
  constexpr std::array<std::size_t, 5> kTextColumns = {0, 1, 2, 4, 6};
  for (std::size_t i = 0; i < kTextColumns.size(); ++i) {
    auto v = row.text(kTextColumns[i]);
    if (!v) return std::unexpected(CommandError::db(v.error()));
    text[i] = std::move(*v);
  }
  auto description = row.opt_text(3);
  if (!description) return std::unexpected(CommandError::db(description.error()));
  auto provider_text = row.opt_text(5);
  if (!provider_text) return std::unexpected(CommandError::db(provider_text.error()));
  auto created = row.int64(7);
  if (!created) return std::unexpected(CommandError::db(created.error()));
  auto updated = row.int64(8);
  if (!updated) return std::unexpected(CommandError::db(updated.error()));

  // Values are checked only after every column has been read, so a row with both an unreadable
  // column and a bad id reports the column.
  if (!core::Ulid::parse(text[0])) {
    return std::unexpected(CommandError::validation("task_template.id", "stored template id is not a valid ULID"));
  }
  if (!core::Ulid::parse(text[1])) {
    return std::unexpected(
        CommandError::validation("task_template.project_id", "stored project_id is not a valid ULID"));
  }
  std::optional<core::Provider> provider;
  // The first * unwraps the read result, the second the nullable value. NULL leaves provider empty
  // and is no error; only text that is present has to name a known provider.
  if (*provider_text) {
    provider = core::provider_from_wire(**provider_text);
    if (!provider) {
      return std::unexpected(CommandError::validation(
          "task_template.provider", fmt::format("stored provider '{}' is not a known variant: {}", **provider_text,
                                                provider_parse_failure(**provider_text))));
    }
  }

  TaskTemplate t;
  t.id = std::move(text[0]);
  t.project_id = std::move(text[1]);
  t.name = std::move(text[2]);
  t.description = std::move(*description);
  t.prompt = std::move(text[3]);
  t.provider = provider;
  if (text[4] != kNoRecipe) t.hooks_recipe_json = std::move(text[4]);
  t.created_at_ms = *created;
  t.updated_at_ms = *updated;
  return t;
}

// The id is bound without a ULID check, so a row stored under a malformed id is still found and
// then fails in template_from_row with the error for its column.
std::expected<TaskTemplate, CommandError> load_template(db::DbPool& pool, std::string_view id_text) {
  auto row = pool.query_optional(fmt::format("SELECT {} FROM task_template WHERE id = ?1", kTemplateColumns),
                                 {id_text});
  if (!row) return std::unexpected(CommandError::db(row.error()));
  if (!*row) return std::unexpected(CommandError::validation("template_id", "no template with that id"));
  return template_from_row(**row);
}

}  // namespace zelk::desktop::templates
