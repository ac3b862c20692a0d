// Loaded by the window's web process (WebKit opens every module of the folder the window
// names) before the page's script engine starts. The page is one application of a few
// screens: the optimising compiler tier, its compile threads and parallel collector
// helpers cost the process megabytes and return nothing its screens can be seen to use.
// Only that process is tuned; nothing here reaches the programs the desktop starts.
#include <jsc/jsc.h>
#include <webkit2/webkit-web-extension.h>

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
  // Each is a plain option of the engine; one it does not know is skipped, not fatal.
  jsc_options_set_boolean(JSC_OPTIONS_USE_DFG, FALSE);  // the faster tiers above it too
  jsc_options_set_boolean("useConcurrentJIT", FALSE);
  jsc_options_set_uint("numberOfGCMarkers", 1);
}
