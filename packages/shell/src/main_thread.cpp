/*
 * Hands work to GLib's default main context, running it at once if the calling thread already owns
 * that context.
 */
#include "main_thread.hpp"

#include "callback_guard.hpp"

#include <glib.h>

namespace zelk::shell::detail {

void post_to_main(std::function<void()> fn) {
  auto* task = new std::function<void()>(std::move(fn));
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        guarded("a main-thread task", [data] { (*static_cast<std::function<void()>*>(data))(); });
        return G_SOURCE_REMOVE;
      },
      task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source, nullptr);
  // The context took its own reference on attach; dropping ours lets the source, and with it the
  // task, go after one run.
  g_source_unref(source);
}

void run_on_main(std::function<void()> fn) {
  if (g_main_context_is_owner(g_main_context_default())) {
    guarded("a main-thread task", fn);
    return;
  }
  post_to_main(std::move(fn));
}

}  // namespace zelk::shell::detail
