/*
 * Connects WebKit's custom scheme to the asset lookup. Once install has registered the scheme on a
 * web context, each request for it arrives in a callback that hands it to answer, which checks the
 * origin, asks serve_asset for the file and finishes the request with a status, a body and, for
 * pages, a policy header. Failures become short plain-text responses, or a WebKit error if
 * answering itself broke off.
 */
#include "asset_scheme.hpp"

#include "callback_guard.hpp"
#include "zelk/shell/asset_request.hpp"
#include "glib_ptr.hpp"
#include "zelk/shell/origin.hpp"

#include <libsoup/soup.h>

#include <cstring>

namespace zelk::shell::detail {
namespace {

// The stream takes its own reference to the body, so callers still release theirs afterwards.
void respond(WebKitURISchemeRequest* request, int status, const std::string& content_type, GBytes* body,
             const std::string* csp) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  // Once headers are set the content type above no longer reaches WebKit's checks, so it
  // goes into the headers as well.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  if (csp) soup_message_headers_append(headers, "Content-Security-Policy", csp->c_str());
  // The response takes ownership of the headers, so unlike the response and the stream they are
  // not released here.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void respond_text(WebKitURISchemeRequest* request, int status, const char* text) {
  GBytes* body = g_bytes_new(text, strlen(text));
  respond(request, status, "text/plain", body, nullptr);
  g_bytes_unref(body);
}

}  // namespace

void AssetScheme::install(WebKitWebContext* context) {
  const std::string scheme = origin.substr(0, origin.find("://"));
  // The callback gets this object as a raw pointer with no destroy notification, so the object
  // must stay at its address for as long as the context can issue requests.
  webkit_web_context_register_uri_scheme(
      context, scheme.c_str(),
      [](WebKitURISchemeRequest* request, gpointer self) {
        // Stays false if answer is left by an exception; the request is then finished with an
        // error, so the page is not kept waiting.
        bool answered = false;
        guarded("an asset request", [&] {
          static_cast<const AssetScheme*>(self)->answer(request);
          answered = true;
        });
        if (!answered) {
          GErrorPtr error;
          *error.out() = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "the asset could not be served");
          webkit_uri_scheme_request_finish_error(request, *error.out());
        }
      },
      this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

void AssetScheme::answer(WebKitURISchemeRequest* request) const {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!uri || origin_of(uri) != origin) {
    respond_text(request, 404, "not found");
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto served = serve_asset(*assets, path ? path : "/", policy);
  if (!served) {
    if (served.error() == AssetServeError::NotFound) {
      respond_text(request, 404, "not found");
    } else {
      respond_text(request, 500, "embedded asset is corrupt");
    }
    return;
  }
  GBytes* body = g_bytes_new(served->body.data(), served->body.size());
  respond(request, 200, served->content_type, body, served->csp ? &*served->csp : nullptr);
  g_bytes_unref(body);
}

}  // namespace zelk::shell::detail
