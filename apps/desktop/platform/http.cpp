#include "platform/http.hpp"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/http_transport.hpp"
#include "zelk/core/module.hpp"

namespace zelk::desktop::platform {
namespace {

// The transport module: beside the program, else (test programs, in builds with tests) where
// the build put it. Opened once and never closed.
std::expected<HttpSendFn, std::string> open_transport() {
  std::vector<std::filesystem::path> candidates;
  if (auto beside = core::beside_program(kHttpTransportModuleFile)) candidates.push_back(std::move(*beside));
#ifdef ZELK_HTTP_TRANSPORT_BUILT
  candidates.emplace_back(ZELK_HTTP_TRANSPORT_BUILT);
#endif
  std::string why = "no module file";
  std::error_code ec;
  for (const auto& path : candidates) {
    if (!std::filesystem::exists(path, ec)) continue;
    auto handle = core::open_module(path);
    if (!handle) {
      why = handle.error();
      continue;
    }
    if (auto fn = reinterpret_cast<HttpSendFn>(core::module_symbol(*handle, kHttpSendSymbol))) return fn;
    why = path.string() + " has no entry point";
  }
  return std::unexpected(why);
}

}  // namespace

std::expected<HttpResponse, HttpError> http_send(const HttpRequest& request) {
  // Looked up once per process; the module stays loaded.
  static const std::expected<HttpSendFn, std::string> send = open_transport();
  if (!send) {
    return std::unexpected(
        HttpError{HttpError::Kind::Transport, "the HTTP transport module cannot be loaded: " + send.error()});
  }
  std::expected<HttpResponse, HttpError> out = std::unexpected(HttpError{});
  (*send)(request, out);
  return out;
}

}  // namespace zelk::desktop::platform
