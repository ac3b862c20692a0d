#include "templates/template_store.hpp"

#include <fmt/format.h>

#include "git_ops/project_record.hpp"
#include "telemetry/queue.hpp"
#include "zelk/core/strict_json.hpp"
#include "zelk/core/time.hpp"
#include "zelk/core/ulid.hpp"
#include "zelk/core/try.hpp"
#include "zelk/core/utf8.hpp"

namespace zelk::desktop::templates {

namespace {

// Unicode scalar values of well-formed UTF-8 (every argument text is).
std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text) {
    // Bytes of the form 10xxxxxx continue a character and are skipped. "é" is C3 A9 in UTF-8: C3
    // counts, A9 does not, giving 1.
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

// The reader's description of the fault, without its exception-class prefix.
std::string json_fault(const nlohmann::json::parse_error& e) {
  std::string_view what = e.what();
  if (what.starts_with("[json.exception.")) {
    // The prefix ends at the first "] ", and the 2 steps over the bracket and the space. If no
    // such end is found, the text stays whole.
    if (auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  return std::string(what);
}

std::optional<CommandError> check_params(const TemplateCreateParams& p) {
  if (core::utf8::is_blank(p.name)) return CommandError::validation("name", "template name must not be empty");
  if (auto n = char_count(p.name); n > kMaxNameChars) {
    return CommandError::validation("name", fmt::format("template name is {} chars; max is {}", n, kMaxNameChars));
  }
  if (p.description) {
    if (auto n = char_count(*p.description); n > kMaxDescriptionChars) {
      return CommandError::validation(
          "description", fmt::format("template description is {} chars; max is {}", n, kMaxDescriptionChars));
    }
  }
  if (core::utf8::is_blank(p.prompt)) return CommandError::validation("prompt", "template prompt must not be empty");
  if (p.prompt.size() > kMaxPromptBytes) {
    return CommandError::validation("prompt",
                                    fmt::format("prompt is {} bytes; max is {}", p.prompt.size(), kMaxPromptBytes));
  }
  if (p.hooks_recipe_json) {
    // Only the well-formedness counts (by the rule the recipes are read with later); the
    // text is stored as received.
    if (auto read = core::parse_outside_json(*p.hooks_recipe_json); !read) {
      std::string why = read.error();
      if (why.starts_with("[json.exception")) {
        try {
          [[maybe_unused]] const auto parsed = nlohmann::json::parse(*p.hooks_recipe_json);
        } catch (const nlohmann::json::parse_error& e) {
          why = json_fault(e);  // with its line and column
        }
      }
      return CommandError::validation("hooks_recipe_json", fmt::format("hooks_recipe_json is not valid JSON: {}", why));
    }
  }
  return std::nullopt;
}

}  // namespace

std::string_view provider_event_label(core::Provider p) {
  // Only telemetry uses this label. The table and the JSON output keep the text from
  // provider_wire.
  if (p == core::Provider::OpenCode) return "opencode";
  return core::provider_wire(p);
}

std::expected<TaskTemplate, CommandError> create_template(AppState& state, const TemplateCreateParams& params) {
  auto project = git_ops::parse_project_id(params.project_id);
  if (!project) return std::unexpected(project.error());
  if (auto bad = check_params(params)) return std::unexpected(std::move(*bad));

  const std::string id = core::Ulid::generate().to_string();
  const std::string project_text = project->to_string();
  const int64_t now = core::now_ms();
  std::optional<std::string_view> provider;
  if (params.provider) provider = core::provider_wire(*params.provider);
  const std::string_view hooks = params.hooks_recipe_json ? std::string_view(*params.hooks_recipe_json) : "[]";

  auto inserted = state.db->execute(
      "INSERT INTO task_template (id, project_id, name, description, prompt, provider, hooks_json, created_at, "
      "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)",
      {id, project_text, params.name, params.description, params.prompt, provider, hooks, now});
  if (!inserted) {
    if (core::is_unique_violation(inserted.error())) {
      return std::unexpected(CommandError::validation(
          "name", fmt::format("a template named '{}' already exists for this project", params.name)));
    }
    return std::unexpected(CommandError::db(inserted.error()));
  }

  nlohmann::json props = nlohmann::json::object();
  props["template_id"] = id;
  props["provider"] = params.provider ? nlohmann::json(std::string(provider_event_label(*params.provider)))
                                      : nlohmann::json(nullptr);
  props["has_hooks"] = params.hooks_recipe_json.has_value();
  telemetry_enqueue(state, "template_saved", props);

  return load_template(*state.db, id);
}

std::expected<std::vector<TaskTemplate>, CommandError> list_templates(AppState& state, std::string_view project_id) {
  auto project = git_ops::parse_project_id(project_id);
  if (!project) return std::unexpected(project.error());
  auto rows = state.db->query(
      fmt::format("SELECT {} FROM task_template WHERE project_id = ?1 ORDER BY updated_at DESC", kTemplateColumns),
      {project->to_string()});
  if (!rows) return std::unexpected(CommandError::db(rows.error()));
  std::vector<TaskTemplate> out;
  out.reserve(rows->size());
  for (const auto& row : *rows) {
    auto t = template_from_row(row);
    // Rows decoded so far are dropped; the caller gets either the complete list or an error.
    if (!t) return std::unexpected(t.error());
    out.push_back(std::move(*t));
  }
  return out;
}

std::expected<nlohmann::ordered_json, CommandError> instantiate_template(AppState& state,
                                                                         std::string_view template_id) {
  // Only the form is checked here. The lookup below uses the text as given, not the parsed id.
  ZELK_TRY(parse_template_id(template_id));
  auto t = load_template(*state.db, template_id);
  if (!t) return std::unexpected(t.error());

  nlohmann::ordered_json input;
  input["name"] = t->name;
  input["prompt"] = t->prompt;
  // A task input needs a concrete provider, so a template without one falls back to ClaudeCode.
  // template_json shows the same template with null.
  input["provider"] = std::string(core::provider_wire(t->provider.value_or(core::Provider::ClaudeCode)));
  input["hooksRecipeJson"] =
      t->hooks_recipe_json ? nlohmann::ordered_json(*t->hooks_recipe_json) : nlohmann::ordered_json(nullptr);

  telemetry_enqueue(state, "template_instantiated", nlohmann::json{{"template_id", std::string(template_id)}});

  nlohmann::ordered_json out;
  out["templateId"] = t->id;
  out["taskInput"] = std::move(input);
  return out;
}

std::expected<void, CommandError> delete_template(AppState& state, std::string_view template_id) {
  ZELK_TRY(parse_template_id(template_id));
  // The row is not loaded first, so a template whose stored provider no longer decodes can still
  // be deleted. The count of affected rows tells a missing id from a removed one.
  auto deleted = state.db->execute("DELETE FROM task_template WHERE id = ?1", {template_id});
  if (!deleted) return std::unexpected(CommandError::db(deleted.error()));
  if (*deleted == 0) return std::unexpected(CommandError::validation("template_id", "no template with that id"));
  telemetry_enqueue(state, "template_deleted", nlohmann::json{{"template_id", std::string(template_id)}});
  return {};
}

}  // namespace zelk::desktop::templates
