/*
 * Holds resources that GLib expects to be released by hand in C++ owners, so that leaving a scope
 * frees them. The object and string owners move by emptying their source, and copying is off
 * because two holders of one pointer would release it twice. The error owner neither copies nor
 * moves, since GLib calls write through the address it hands out.
 */
#pragma once

#include <glib-object.h>

#include <string>
#include <utility>

namespace zelk::shell::detail {

// Owns one reference of a GObject; unref'd when dropped.
template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  // Takes over a reference the caller owns (a *_new result).
  explicit GObjectPtr(T* owned) : p_(owned) {}
  // g_object_ref adds a reference for the new holder, so the lender keeps its own; null yields an
  // empty holder.
  static GObjectPtr ref(T* borrowed) { return GObjectPtr(borrowed ? static_cast<T*>(g_object_ref(borrowed)) : nullptr); }
  GObjectPtr(GObjectPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr&& o) noexcept {
    if (this != &o) reset(std::exchange(o.p_, nullptr));
    return *this;
  }
  GObjectPtr(const GObjectPtr&) = delete;
  GObjectPtr& operator=(const GObjectPtr&) = delete;
  ~GObjectPtr() { reset(); }

  void reset(T* owned = nullptr) {
    if (p_) g_object_unref(p_);
    p_ = owned;
  }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// Owns a string that must be g_free'd.
class GCharPtr {
 public:
  GCharPtr() = default;
  explicit GCharPtr(char* owned) : p_(owned) {}
  GCharPtr(GCharPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  GCharPtr& operator=(GCharPtr&& o) noexcept {
    if (this != &o) {
      g_free(p_);
      p_ = std::exchange(o.p_, nullptr);
    }
    return *this;
  }
  GCharPtr(const GCharPtr&) = delete;
  GCharPtr& operator=(const GCharPtr&) = delete;
  ~GCharPtr() { g_free(p_); }

  const char* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  std::string str() const { return p_ ? std::string(p_) : std::string(); }

 private:
  char* p_ = nullptr;
};

// Owns a GError.
class GErrorPtr {
 public:
  GErrorPtr() = default;
  GErrorPtr(const GErrorPtr&) = delete;
  GErrorPtr& operator=(const GErrorPtr&) = delete;
  ~GErrorPtr() { g_clear_error(&e_); }
  // GLib expects the pointer behind a GError** to be null on entry, so pass this to one failing
  // call per GErrorPtr.
  GError** out() { return &e_; }
  std::string message() const { return e_ && e_->message ? e_->message : "unknown error"; }
  explicit operator bool() const { return e_ != nullptr; }

 private:
  GError* e_ = nullptr;
};

}  // namespace zelk::shell::detail
