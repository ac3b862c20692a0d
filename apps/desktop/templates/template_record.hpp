#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "db/db_pool.hpp"
#include "ipc/command_error.hpp"
#include "zelk/core/provider.hpp"
#include "zelk/core/ulid.hpp"

namespace zelk::desktop::templates {

// A stored template. Ids keep their stored text; they are only checked on read.
struct TaskTemplate {
  std::string id;
  std::string project_id;
  std::string name;
  std::optional<std::string> description;
  std::string prompt;
  std::optional<core::Provider> provider;
  std::optional<std::string> hooks_recipe_json;  // none when the stored text is "[]"
  int64_t created_at_ms = 0;
  int64_t updated_at_ms = 0;
};

// The nine columns every template query selects, in the order template_from_row reads them.
inline constexpr std::string_view kTemplateColumns =
    "id, project_id, name, description, prompt, provider, hooks_json, created_at, updated_at";

// {id, projectId, name, description, prompt, provider, hooksRecipeJson, createdAtMs, updatedAtMs}
nlohmann::ordered_json template_json(const TaskTemplate& t);

// Validation "template_id" / "template_id is not a valid ULID".
std::expected<core::Ulid, CommandError> parse_template_id(std::string_view text);

// One row of kTemplateColumns; a column of the wrong type is Db, a bad stored id
// or provider is Validation on the column.
std::expected<TaskTemplate, CommandError> template_from_row(const db::Row& row);

// The template whose id is `id_text` exactly as given; none is Validation
// "template_id" / "no template with that id".
std::expected<TaskTemplate, CommandError> load_template(db::DbPool& pool, std::string_view id_text);

}  // namespace zelk::desktop::templates
