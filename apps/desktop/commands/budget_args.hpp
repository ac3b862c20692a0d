/*
 * Declares how a command argument becomes a budget preflight request, or an error text if it
 * cannot.
 */
#pragma once

#include <expected>
#include <string>

#include "budget/preflight.hpp"
#include "ipc/args.hpp"

namespace zelk::desktop {

// The `request` of squad_budget_preflight.
template <>
struct Decode<budget::PreflightRequest> {
  static std::expected<budget::PreflightRequest, std::string> decode(const ArgValue& v);
};

}  // namespace zelk::desktop
