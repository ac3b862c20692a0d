#pragma once

#include <memory>
#include <mutex>

namespace zelk::desktop {

// A shared handle that is filled once something has started (MCP supervisor,
// sync engine); empty until then.
template <class T>
class Slot {
 public:
  void set(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  explicit operator bool() const { return get() != nullptr; }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<T> value_;
};

}  // namespace zelk::desktop
