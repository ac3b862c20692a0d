#pragma once

#include <string>

namespace zelk::shell {

// A fresh unguessable token (128 bits, URL-safe Base64 without padding).
std::string random_token();

}  // namespace zelk::shell
