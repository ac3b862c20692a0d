/*
 * Connects the template commands to the template store: a handler decodes its argument, makes one
 * store call and turns the result into a JSON reply. The first step that fails ends the handler,
 * so the store is not called with an argument that did not decode. Handlers keep no state between
 * calls and work on the AppState they are given; register_template_commands must run on a table
 * before the names can be called there.
 */
#include "commands/template.hpp"

#include "commands/template_args.hpp"
#include "ipc/command_table.hpp"
#include "state/app_state.hpp"
#include "templates/template_store.hpp"
#include "zelk/core/try.hpp"

namespace zelk::desktop {

namespace {

CommandOutcome template_create(AppState& state, const Args& args) {
  auto params = args.get<templates::TemplateCreateParams>("params");
  if (!params) return std::unexpected(params.error());
  auto t = templates::create_template(state, *params);
  if (!t) return std::unexpected(t.error());
  return templates::template_json(*t);
}

CommandOutcome template_list(AppState& state, const Args& args) {
  auto project_id = args.get<std::string>("projectId");
  if (!project_id) return std::unexpected(project_id.error());
  auto list = templates::list_templates(state, *project_id);
  if (!list) return std::unexpected(list.error());
  // Starting from an explicit array makes a project without templates reply with `[]`, where a
  // default-constructed JSON value would be null.
  auto out = nlohmann::ordered_json::array();
  for (const auto& t : *list) out.push_back(templates::template_json(t));
  return out;
}

CommandOutcome template_instantiate(AppState& state, const Args& args) {
  auto id = args.get<std::string>("templateId");
  if (!id) return std::unexpected(id.error());
  auto out = templates::instantiate_template(state, *id);
  if (!out) return std::unexpected(out.error());
  return std::move(*out);
}

CommandOutcome template_delete(AppState& state, const Args& args) {
  auto id = args.get<std::string>("templateId");
  if (!id) return std::unexpected(id.error());
  ZELK_TRY(templates::delete_template(state, *id));
  // Deletion has nothing to return, so success is JSON null.
  return nullptr;
}

}  // namespace

void register_template_commands(CommandTable& table) {
  table.add("template_create", template_create);
  table.add("template_list", template_list);
  table.add("template_instantiate", template_instantiate);
  table.add("template_delete", template_delete);
}

}  // namespace zelk::desktop
