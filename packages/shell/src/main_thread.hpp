#pragma once

#include <functional>

namespace zelk::shell::detail {

// Runs `fn` later on the thread that iterates GLib's default main context (the GTK main
// thread). Never runs it on the calling thread, even when that is the main thread.
void post_to_main(std::function<void()> fn);

// Runs `fn` now when called on that thread, else like post_to_main.
void run_on_main(std::function<void()> fn);

}  // namespace zelk::shell::detail
