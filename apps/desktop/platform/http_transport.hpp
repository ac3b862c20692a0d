#pragma once
// The HTTP transport (libcurl) as a module of its own, opened by http_send on first use, so a
// start that sends nothing never maps libcurl and the libraries it brings.

#include <expected>

#include "platform/http.hpp"

namespace zelk::desktop::platform {

inline constexpr const char* kHttpTransportModuleFile = "libzelk_http_transport.so";

// The module's one entry point: the request's outcome in `out`; false when the transport
// itself failed (an exception, reported in `out`). Never throws.
using HttpSendFn = bool (*)(const HttpRequest& request, std::expected<HttpResponse, HttpError>& out) noexcept;
inline constexpr const char* kHttpSendSymbol = "zelk_http_send_v1";

// The transport itself, inside the module.
std::expected<HttpResponse, HttpError> curl_send(const HttpRequest& request);

}  // namespace zelk::desktop::platform
