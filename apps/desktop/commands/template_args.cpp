/*
 * Turns the `params` argument of a template creation call into a typed struct. Fields are decoded
 * one by one into locals and decoding stops at the first failure.
 */
#include "commands/template_args.hpp"

namespace zelk::desktop {

std::expected<templates::TemplateCreateParams, std::string> Decode<templates::TemplateCreateParams>::decode(
    const ArgValue& v) {
  auto rec = v.record("TemplateCreateParams",
                      {"projectId", "name", "description", "prompt", "provider", "hooksRecipeJson"});
  if (!rec) return std::unexpected(rec.error());
  templates::TemplateCreateParams p;
  // The order decides which error is reported: if both `name` and `prompt` are bad, the caller
  // hears about `name`.
  auto project_id = rec->field<std::string>("projectId");
  if (!project_id) return std::unexpected(project_id.error());
  auto name = rec->field<std::string>("name");
  if (!name) return std::unexpected(name.error());
  // Two layers: the expected tells whether decoding worked, the optional inside whether there is a
  // value. `!description` tests the outer one, so an empty optional passes.
  auto description = rec->field<std::optional<std::string>>("description");
  if (!description) return std::unexpected(description.error());
  auto prompt = rec->field<std::string>("prompt");
  if (!prompt) return std::unexpected(prompt.error());
  auto provider = rec->field<std::optional<core::Provider>>("provider");
  if (!provider) return std::unexpected(provider.error());
  auto hooks = rec->field<std::optional<std::string>>("hooksRecipeJson");
  if (!hooks) return std::unexpected(hooks.error());
  p.project_id = std::move(*project_id);
  p.name = std::move(*name);
  p.description = std::move(*description);
  p.prompt = std::move(*prompt);
  p.provider = *provider;
  p.hooks_recipe_json = std::move(*hooks);
  return p;
}

}  // namespace zelk::desktop
