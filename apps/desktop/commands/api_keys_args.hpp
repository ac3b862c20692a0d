/*
 * Declares the record for creating an API key and the decoder that yields it or an error text.
 */
#pragma once

#include <expected>
#include <string>

#include "ipc/args.hpp"

namespace zelk::desktop {

// The `request` of api_keys_create.
struct CreateApiKeyRequest {
  std::string name;
};

template <>
struct Decode<CreateApiKeyRequest> {
  static std::expected<CreateApiKeyRequest, std::string> decode(const ArgValue& v);
};

}  // namespace zelk::desktop
