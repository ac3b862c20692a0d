#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ipc/command_error.hpp"
#include "state/app_state.hpp"
#include "templates/template_record.hpp"
#include "zelk/core/provider.hpp"

namespace zelk::desktop::templates {

inline constexpr std::size_t kMaxNameChars = 120;
inline constexpr std::size_t kMaxDescriptionChars = 500;
inline constexpr std::size_t kMaxPromptBytes = 102'400;

// What template_create receives; texts exactly as sent.
struct TemplateCreateParams {
  std::string project_id;
  std::string name;
  std::optional<std::string> description;
  std::string prompt;
  std::optional<core::Provider> provider;
  std::optional<std::string> hooks_recipe_json;
};

// Checks and stores one template, records "template_saved" and returns the row as
// read back. Nothing is written unless every check passes.
std::expected<TaskTemplate, CommandError> create_template(AppState& state, const TemplateCreateParams& params);

// The project's templates, most recently updated first (an unknown project has none).
std::expected<std::vector<TaskTemplate>, CommandError> list_templates(AppState& state, std::string_view project_id);

// {templateId, taskInput {name, prompt, provider, hooksRecipeJson}}; records
// "template_instantiated".
std::expected<nlohmann::ordered_json, CommandError> instantiate_template(AppState& state,
                                                                         std::string_view template_id);

// Removes one template and records "template_deleted".
std::expected<void, CommandError> delete_template(AppState& state, std::string_view template_id);

// The provider as analytics shows it: the wire text, but "opencode" for open_code.
std::string_view provider_event_label(core::Provider p);

}  // namespace zelk::desktop::templates
