#include "platform/http.hpp"

#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/http_transport.hpp"

namespace zelk::desktop::platform {
namespace {

// The transport module: beside the program, else (test programs, in builds with tests) where
// the build put it. Opened once and never closed.
std::expected<HttpSendFn, std::string> open_transport() {
  std::vector<std::filesystem::path> candidates;
  std::error_code ec;
  if (auto program = std::filesystem::read_symlink("/proc/self/exe", ec); !ec) {
    candidates.push_back(program.parent_path() / kHttpTransportModuleFile);
  }
#ifdef ZELK_HTTP_TRANSPORT_BUILT
  candidates.emplace_back(ZELK_HTTP_TRANSPORT_BUILT);
#endif
  std::string why = "no module file";
  for (const auto& path : candidates) {
    if (!std::filesystem::exists(path, ec)) continue;
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* e = ::dlerror();
      why = e ? e : path.string();
      continue;
    }
    if (auto fn = reinterpret_cast<HttpSendFn>(::dlsym(handle, kHttpSendSymbol))) return fn;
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
