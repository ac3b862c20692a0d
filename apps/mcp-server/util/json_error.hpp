#pragma once
#include <exception>
#include <string>
#include <string_view>

namespace zelk::mcp {

// A JSON library error text without its tag and without the fragment of input it last
// read (which may be anything a peer sent, a secret among them). `last_token`, when
// known, is that fragment exactly.
std::string json_error_text(const std::exception& e, std::string_view last_token = {});

}  // namespace zelk::mcp
