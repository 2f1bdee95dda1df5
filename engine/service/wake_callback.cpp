#include "engine/service/wake_callback.hpp"

#include <utility>

namespace veltrane::engine {

bool EngineWakeCallback::set(std::function<void()> callback) {
  if (claimed_.exchange(true, std::memory_order_acq_rel)) return false;
  callback_ = std::move(callback);
  ready_.store(true, std::memory_order_release);
  return true;
}

void invoke_engine_wake_callback(const EngineWakeCallback& cell) noexcept {
  if (!cell.ready_.load(std::memory_order_acquire)) return;
  try {
    if (cell.callback_) cell.callback_();
  } catch (...) {
    // A failing repaint request must not take the caller down with it.
  }
}

}  // namespace veltrane::engine
