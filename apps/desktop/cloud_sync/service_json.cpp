/*
 * Turns text from the service into a JSON object or an error text, testing in order for strict
 * syntax, repeated keys and the object shape, so `[]` fails only at the last test.
 */
#include "cloud_sync/service_json.hpp"

#include <fmt/format.h>

#include "zelk/core/strict_json.hpp"

namespace zelk::desktop::cloud_sync {

std::expected<nlohmann::ordered_json, std::string> read_service_object(std::string_view text) {
  auto doc = core::parse_strict_json(text);
  if (!doc) return std::unexpected(doc.error());
  if (!doc->repeated.empty()) return std::unexpected(fmt::format("duplicate field at {}", *doc->repeated.begin()));
  if (!doc->value.is_object()) return std::unexpected(std::string("expected a JSON object"));
  return std::move(doc->value);
}

}  // namespace zelk::desktop::cloud_sync
