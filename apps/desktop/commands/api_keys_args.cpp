/*
 * Builds the request record from an argument value, stopping at the first problem: the record's
 * shape first, then its name field.
 */
#include "commands/api_keys_args.hpp"

namespace zelk::desktop {

std::expected<CreateApiKeyRequest, std::string> Decode<CreateApiKeyRequest>::decode(const ArgValue& v) {
  auto rec = v.record("CreateApiKeyRequest", {"name"});
  if (!rec) return std::unexpected(rec.error());
  auto name = rec->field<std::string>("name");
  if (!name) return std::unexpected(name.error());
  return CreateApiKeyRequest{std::move(*name)};
}

}  // namespace zelk::desktop
