// The cell through which the audio side asks the user interface to repaint.
// It is set once, on the interface's first frame, and never replaced; it may
// be invoked from any thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

namespace veltrane::engine {

class EngineWakeCallback {
 public:
  // False when the cell was already set; the first callback stays.
  bool set(std::function<void()> callback);
  bool is_set() const { return ready_.load(std::memory_order_acquire); }

 private:
  friend void invoke_engine_wake_callback(const EngineWakeCallback& cell) noexcept;
  std::atomic<bool> claimed_{false};
  std::atomic<bool> ready_{false};
  std::function<void()> callback_;
};

// Calls the callback once when the cell is set; whatever it throws is dropped.
void invoke_engine_wake_callback(const EngineWakeCallback& cell) noexcept;

}  // namespace veltrane::engine
