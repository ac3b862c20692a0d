#pragma once

#include <glib.h>

#include "warning_limit.hpp"

#include <exception>
#include <string_view>
#include <type_traits>
#include <utility>

namespace zelk::shell::detail {

// Logs an exception that reached a GTK, WebKit or GLib callback.
inline void log_callback_failure(std::string_view where, const char* what) noexcept {
  g_warning("zelk shell: %.*s failed: %s", static_cast<int>(where.size()), where.data(), what);
}

// The same, for a source that outside input can trigger at will: at most as often as
// `limit` lets through, with the count of the ones held back.
inline void log_callback_failure(std::string_view where, const char* what, WarningLimit& limit) noexcept {
  const auto held = limit.admit();
  if (!held) return;
  if (*held == 0) return log_callback_failure(where, what);
  g_warning("zelk shell: %.*s failed: %s (%" G_GUINT64_FORMAT " more held back)", static_cast<int>(where.size()),
            where.data(), what, static_cast<guint64>(*held));
}

// Runs the body of a C callback. Nothing may unwind through GTK or WebKit (the program would
// end), so every exception is caught here, logged, and the callback answers `fallback`.
template <class F, class R = std::invoke_result_t<F&>>
  requires(!std::is_void_v<R>)
R guarded(std::string_view where, R fallback, F&& body) noexcept {
  try {
    return std::forward<F>(body)();
  } catch (const std::exception& e) {
    log_callback_failure(where, e.what());
  } catch (...) {
    log_callback_failure(where, "unknown exception");
  }
  return fallback;
}

template <class F>
  requires std::is_void_v<std::invoke_result_t<F&>>
void guarded(std::string_view where, F&& body) noexcept {
  try {
    std::forward<F>(body)();
  } catch (const std::exception& e) {
    log_callback_failure(where, e.what());
  } catch (...) {
    log_callback_failure(where, "unknown exception");
  }
}

// As above, with failures logged through `limit`.
template <class F>
  requires std::is_void_v<std::invoke_result_t<F&>>
void guarded_limited(std::string_view where, WarningLimit& limit, F&& body) noexcept {
  try {
    std::forward<F>(body)();
  } catch (const std::exception& e) {
    log_callback_failure(where, e.what(), limit);
  } catch (...) {
    log_callback_failure(where, "unknown exception", limit);
  }
}

}  // namespace zelk::shell::detail
