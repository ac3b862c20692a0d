/*
 * Specialises Decode for the template creation parameters, so a command handler can request the
 * struct by type.
 */
#pragma once

#include <expected>
#include <string>

#include "ipc/args.hpp"
#include "templates/template_store.hpp"

namespace zelk::desktop {

// The `params` of template_create.
template <>
struct Decode<templates::TemplateCreateParams> {
  static std::expected<templates::TemplateCreateParams, std::string> decode(const ArgValue& v);
};

}  // namespace zelk::desktop
