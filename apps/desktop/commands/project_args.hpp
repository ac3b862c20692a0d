/*
 * Specialises Decode for a git_ops type, so that args.get can read it without git_ops depending on
 * the IPC layer.
 */
#pragma once

#include <expected>
#include <string>

#include "git_ops/project_registry.hpp"
#include "ipc/args.hpp"

namespace zelk::desktop {

// The `params` of project_register.
template <>
struct Decode<git_ops::ProjectRegisterParams> {
  static std::expected<git_ops::ProjectRegisterParams, std::string> decode(const ArgValue& v);
};

}  // namespace zelk::desktop
