#pragma once
// Waits for a state another thread or process brings about, checking it every 10 ms.

#include <chrono>
#include <thread>

namespace zelk::testing {

// True once `pred` holds; false when it still does not after `limit`. The limit is for a
// hang, not for a busy machine: the wait ends as soon as the state is there.
template <class Pred>
bool eventually(Pred&& pred, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pred();
}

}  // namespace zelk::testing
