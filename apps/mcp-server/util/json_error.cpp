#include "util/json_error.hpp"

#include <string>

namespace zelk::mcp {

std::string json_error_text(const std::exception& e, std::string_view last_token) {
  std::string what = e.what();
  // Drop the library's "[json.exception.parse_error.101] " tag.
  if (what.starts_with("[json.exception.")) {
    size_t close = what.find("] ");
    if (close != std::string::npos) what.erase(0, close + 2);
  }
  // The fragment of input last read may be anything the peer sent, a secret among them.
  constexpr std::string_view kLastRead = "; last read: '";
  // Other texts quote the token too ("number overflow parsing '…'").
  auto without_token = [&](std::string text) {
    if (last_token.empty()) return text;
    for (size_t p = text.find(last_token); p != std::string::npos; p = text.find(last_token, p + 3))
      text.replace(p, last_token.size(), "\u2026");
    return text;
  };
  size_t at = what.find(kLastRead);
  if (at == std::string::npos) return without_token(what);
  size_t end = std::string::npos;
  if (!last_token.empty() || what.compare(at + kLastRead.size(), 1, "'") == 0) {
    std::string exact = std::string(kLastRead) + std::string(last_token) + "'";
    if (what.compare(at, exact.size(), exact) == 0) end = at + exact.size();
  }
  if (end == std::string::npos) {
    size_t expected = what.rfind("'; expected ");
    end = expected != std::string::npos && expected >= at + kLastRead.size() ? expected + 1 : what.size();
  }
  what.erase(at, end - at);
  return without_token(what);
}

}  // namespace zelk::mcp
