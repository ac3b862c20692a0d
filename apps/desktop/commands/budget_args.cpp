/*
 * Decodes the budget preflight request field by field into its record. The first field that fails
 * ends the decoding, so one refusal reports one problem even if several fields are wrong.
 */
#include "commands/budget_args.hpp"

namespace zelk::desktop {

std::expected<budget::PreflightRequest, std::string> Decode<budget::PreflightRequest>::decode(const ArgValue& v) {
  auto rec = v.record("PreflightRequest", {"project_id", "template_kind", "task_count", "provider"});
  if (!rec) return std::unexpected(rec.error());
  auto project_id = rec->field<std::string>("project_id");
  if (!project_id) return std::unexpected(project_id.error());
  auto template_kind = rec->field<std::string>("template_kind");
  if (!template_kind) return std::unexpected(template_kind.error());
  auto task_count = rec->field<uint32_t>("task_count");
  if (!task_count) return std::unexpected(task_count.error());
  // Two layers: the outer result holds a decoding failure, the inner optional a provider left
  // unset, which is accepted.
  auto provider = rec->field<std::optional<std::string>>("provider");
  if (!provider) return std::unexpected(provider.error());
  return budget::PreflightRequest{std::move(*project_id), std::move(*template_kind), *task_count, std::move(*provider)};
}

}  // namespace zelk::desktop
