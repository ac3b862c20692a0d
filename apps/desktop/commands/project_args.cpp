/*
 * Turns the raw `params` value of project_register into typed parameters, stopping at the first
 * field that fails to decode and passing that message on.
 */
#include "commands/project_args.hpp"

namespace zelk::desktop {

std::expected<git_ops::ProjectRegisterParams, std::string> Decode<git_ops::ProjectRegisterParams>::decode(
    const ArgValue& v) {
  auto rec = v.record("ProjectRegisterParams", {"path", "name"});
  if (!rec) return std::unexpected(rec.error());
  auto path = rec->field<std::string>("path");
  if (!path) return std::unexpected(path.error());
  auto name = rec->field<std::optional<std::string>>("name");
  // This tests whether decoding failed, not whether a name was given: an empty optional is a
  // success and is passed on as it is.
  if (!name) return std::unexpected(name.error());
  return git_ops::ProjectRegisterParams{std::move(*path), std::move(*name)};
}

}  // namespace zelk::desktop
