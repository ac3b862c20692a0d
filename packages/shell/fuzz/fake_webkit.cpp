/*
 * Defines the WebKit and JavaScriptCore C functions on in-process state and gives a test driver
 * the page's end of them. post() wraps a text in a GObject and emits the signal; a connected
 * handler reads the text through the jsc_value functions and settles the PageReply through
 * webkit_script_message_reply_return_value. The page address and the evaluated scripts live in
 * function-local statics, so they carry over from one run to the next until set or taken. Nothing
 * is locked, so calls belong on one thread.
 */
#include "fake_webkit.hpp"

#include <cstdlib>
#include <string>
#include <utility>

namespace zelk::shell::fake {
namespace {

struct FakeContent {
  GObject parent;
};
struct FakeContentClass {
  GObjectClass parent;
};

// GLib accepts a type name once per process, so the static initializer registers it on the first
// call only.
GType fake_content_type() {
  static const GType type = [] {
    GType t = g_type_register_static_simple(
        G_TYPE_OBJECT, "ZelkFuzzContentManager", sizeof(FakeContentClass),
        [](gpointer klass, gpointer) {
          // G_SIGNAL_DETAILED is what permits the "::zelk" suffix in post(). The two pointer
          // arguments travel without a reference being taken, and the boolean result comes back as
          // handled.
          g_signal_new("script-message-with-reply-received", G_TYPE_FROM_CLASS(klass),
                       static_cast<GSignalFlags>(G_SIGNAL_RUN_LAST | G_SIGNAL_DETAILED), 0, nullptr, nullptr, nullptr,
                       G_TYPE_BOOLEAN, 2, G_TYPE_POINTER, G_TYPE_POINTER);
        },
        sizeof(FakeContent), nullptr, static_cast<GTypeFlags>(0));
    return t;
  }();
  return type;
}

constexpr const char* kText = "zelk-fake-text";
constexpr const char* kIsString = "zelk-fake-is-string";

// Script values and their context are plain GObjects.
GObject* value_new(const std::string& text, bool is_string) {
  auto* v = static_cast<GObject*>(g_object_new(G_TYPE_OBJECT, nullptr));
  // The object owns this copy and deletes it when finalized. A std::string keeps bytes after an
  // inner NUL.
  g_object_set_data_full(v, kText, new std::string(text), [](gpointer p) { delete static_cast<std::string*>(p); });
  g_object_set_data(v, kIsString, GINT_TO_POINTER(is_string ? 1 : 0));
  return v;
}

GObject* context() {
  static GObject* c = static_cast<GObject*>(g_object_new(G_TYPE_OBJECT, nullptr));
  return c;
}

std::string& page_uri() {
  static std::string uri = "zelk://localhost/index.html";
  return uri;
}

std::vector<std::string>& scripts() {
  static std::vector<std::string> s;
  return s;
}

}  // namespace

WebKitUserContentManager* content_manager_new() {
  return reinterpret_cast<WebKitUserContentManager*>(g_object_new(fake_content_type(), nullptr));
}

void post(WebKitUserContentManager* content, const std::string& text, bool is_string, PageReply* reply) {
  GObject* value = value_new(text, is_string);
  gboolean handled = FALSE;
  // Handlers run before this returns, so value outlives them; one that needs it later must take
  // its own reference. With no handler connected, handled stays FALSE and the run aborts.
  g_signal_emit_by_name(content, "script-message-with-reply-received::zelk", value, reply, &handled);
  g_object_unref(value);
  if (!handled) std::abort();
}

// The count starts at 1 for the caller: a ref and unref give 1, 2, 1. Ending at 2 would leave a
// holder with a dangling pointer.
void reply_free(PageReply* reply) {
  if (reply->refs != 1) std::abort();  // the bridge still holds it
  delete reply;
}

// The address serves only as an identity; there is no GObject behind it.
WebKitWebView* web_view() {
  static int view = 0;
  return reinterpret_cast<WebKitWebView*>(&view);
}

void set_page_uri(std::string uri) { page_uri() = std::move(uri); }

std::vector<std::string> take_scripts() { return std::exchange(scripts(), {}); }

}  // namespace zelk::shell::fake

using zelk::shell::fake::PageReply;

// The C functions themselves, with WebKit's signatures.
extern "C" {

GType jsc_context_get_type(void) { return G_TYPE_OBJECT; }

JSCContext* jsc_value_get_context(JSCValue*) {
  return reinterpret_cast<JSCContext*>(zelk::shell::fake::context());
}

gboolean jsc_value_is_string(JSCValue* value) {
  return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(value), zelk::shell::fake::kIsString)) != 0;
}

// As the engine does: the C string ends at the first NUL, the bytes hold all of it.
char* jsc_value_to_string(JSCValue* value) {
  return g_strdup(static_cast<const std::string*>(g_object_get_data(G_OBJECT(value), zelk::shell::fake::kText))->c_str());
}

// For the three bytes a, NUL, b this holds 3 bytes, while jsc_value_to_string gives "a".
GBytes* jsc_value_to_string_as_bytes(JSCValue* value) {
  const auto* text = static_cast<const std::string*>(g_object_get_data(G_OBJECT(value), zelk::shell::fake::kText));
  return g_bytes_new(text->data(), text->size());
}

JSCValue* jsc_value_new_string(JSCContext*, const char* string) {
  return reinterpret_cast<JSCValue*>(zelk::shell::fake::value_new(string ? string : "", true));
}

WebKitScriptMessageReply* webkit_script_message_reply_ref(WebKitScriptMessageReply* reply) {
  ++reinterpret_cast<PageReply*>(reply)->refs;
  return reply;
}

// Reaching zero frees nothing, since reply_free checks the count and deletes.
void webkit_script_message_reply_unref(WebKitScriptMessageReply* reply) {
  --reinterpret_cast<PageReply*>(reply)->refs;
}

void webkit_script_message_reply_return_value(WebKitScriptMessageReply* reply, JSCValue* value) {
  auto* r = reinterpret_cast<PageReply*>(reply);
  // An empty answer also counts as settled, because the optional is then engaged.
  if (r->value) std::abort();  // a page's promise settles once
  r->value = *static_cast<const std::string*>(g_object_get_data(G_OBJECT(value), zelk::shell::fake::kText));
}

gboolean webkit_user_content_manager_register_script_message_handler_with_reply(WebKitUserContentManager*,
                                                                              const char*, const char*) {
  return TRUE;
}

void webkit_user_content_manager_unregister_script_message_handler(WebKitUserContentManager*, const gchar*) {}

WebKitUserScript* webkit_user_script_new(const gchar*, WebKitUserContentInjectedFrames,
                                         WebKitUserScriptInjectionTime, const gchar* const*, const gchar* const*) {
  static int script = 0;
  return reinterpret_cast<WebKitUserScript*>(&script);
}

void webkit_user_script_unref(WebKitUserScript*) {}

void webkit_user_content_manager_add_script(WebKitUserContentManager*, WebKitUserScript*) {}

// The pointer is into the shared string and may dangle after the next set_page_uri.
const gchar* webkit_web_view_get_uri(WebKitWebView*) { return zelk::shell::fake::page_uri().c_str(); }

void webkit_web_view_evaluate_javascript(WebKitWebView*, const char* script, gssize length, const char*, const char*,
                                         GCancellable*, GAsyncReadyCallback, gpointer) {
  // A negative length means NUL-terminated: "f();" with -1 stores 4 characters. The completion
  // callback is never called.
  zelk::shell::fake::scripts().emplace_back(script, length < 0 ? std::char_traits<char>::length(script)
                                                               : static_cast<std::size_t>(length));
}

}  // extern "C"

namespace zelk::shell::detail {
// The page-side script the real build embeds; the stand-in page needs none.
extern const char* const kBridgeScript;
const char* const kBridgeScript = "";
}  // namespace zelk::shell::detail
