#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelk::desktop::byok {

// True in builds made with ZELK_TEST_SEAMS (debug and test builds).
bool test_seams_enabled();

// The base URL of a remote service whose address is a constant of the program.
// Test builds let the variable ZELK_TEST_ENDPOINT_<NAME> point it at a loopback
// stand-in; release builds never read it and always return `release_default`.
std::string endpoint_base(std::string_view name, std::string_view release_default);

// The keyring service under which secrets are stored: "zelk". Test builds let
// ZELK_TEST_KEYRING_SERVICE give each test its own namespace in @u.
std::string keyring_service();

}  // namespace zelk::desktop::byok
