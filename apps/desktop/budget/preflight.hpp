#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ipc/command_error.hpp"

namespace zelk::desktop {
struct AppState;
}

namespace zelk::desktop::budget {

// The planned squad the cloud service is asked about; also the request body.
struct PreflightRequest {
  std::string project_id;
  std::string template_kind;
  uint32_t task_count = 0;
  std::optional<std::string> provider;

  nlohmann::ordered_json to_json() const;  // provider left out when none
};

// The service's verdict, passed through uninterpreted.
struct PreflightResponse {
  std::string verdict;
  std::optional<int64_t> projected_cost_cents;
  std::optional<int64_t> envelope_remaining_cents;
  uint32_t cohort_size = 0;
  std::string cohort_kind;
  std::optional<std::string> override_token;
  std::optional<std::string> confirmation_token;
  std::optional<std::string> expires_at;
  std::optional<std::string> reason;
  std::optional<std::string> warning;

  nlohmann::ordered_json to_json() const;
};

// The service's answer body; unknown keys ignored, null is absent for optional fields.
std::expected<PreflightResponse, std::string> parse_preflight_response(std::string_view body);

// What the command answers whenever the service cannot give a verdict in time.
PreflightResponse preflight_fallback();

// Asks the cloud service. Fails only when there is no session token; every
// other failure yields the fallback.
std::expected<PreflightResponse, CommandError> squad_budget_preflight(AppState& state, const PreflightRequest& req);

}  // namespace zelk::desktop::budget
