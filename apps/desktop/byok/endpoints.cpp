/*
 * Supplies service addresses and the keyring service name, which environment variables can replace
 * only in builds with ZELK_TEST_SEAMS.
 */
#include "byok/endpoints.hpp"

#include <cctype>
#include <cstdlib>

namespace zelk::desktop::byok {
namespace {

#ifdef ZELK_TEST_SEAMS
const char* seam(const std::string& var) {
  const char* v = std::getenv(var.c_str());
  // A variable set to nothing counts as unset, so the default applies.
  return (v != nullptr && *v != '\0') ? v : nullptr;
}
#endif

}  // namespace

bool test_seams_enabled() {
#ifdef ZELK_TEST_SEAMS
  return true;
#else
  return false;
#endif
}

std::string endpoint_base(std::string_view name, std::string_view release_default) {
#ifdef ZELK_TEST_SEAMS
  std::string var = "ZELK_TEST_ENDPOINT_";
  // toupper is undefined for negative char values, hence the cast. The name "openai" gives
  // ZELK_TEST_ENDPOINT_OPENAI.
  for (const char c : name) var += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (const char* v = seam(var)) return v;
#else
  (void)name;
#endif
  return std::string(release_default);
}

std::string keyring_service() {
#ifdef ZELK_TEST_SEAMS
  if (const char* v = seam("ZELK_TEST_KEYRING_SERVICE")) return v;
#endif
  return "zelk";
}

}  // namespace zelk::desktop::byok
