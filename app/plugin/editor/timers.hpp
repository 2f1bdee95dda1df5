// The editor's periodic callbacks on the host's UI thread. On Linux the
// host's run loop, asked from the plug frame, is the only timer service: with
// none, nothing can be scheduled and registration answers 1.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "app/plugin/com/com_object.hpp"
#include "platform/vst3/view.hpp"

namespace veltrane::plugin {

using TimerCallback = std::function<void()>;

// Where timers run: the UI thread, and the host's run loop when it offered
// one (the reference the frame handed out is released with the last copy).
struct UiScheduler {
  std::uint64_t thread = 0;
  std::shared_ptr<vst3::Linux::IRunLoop> run_loop;
};

// The object the host's run loop calls. Its share of the callback lets it
// outlive the timer that made it while the host still holds it.
class TimerHandler final : public ComObject<TimerHandler, vst3::Linux::ITimerHandler> {
 public:
  explicit TimerHandler(std::shared_ptr<const TimerCallback> callback) noexcept
      : callback_(std::move(callback)) {}
  static std::span<const FaceEntry> interfaces() noexcept;
  // Runs the callback; nothing it throws reaches the host.
  void onTimer() noexcept override;

 private:
  const std::shared_ptr<const TimerCallback> callback_;
};

// One periodic callback, registered at most once, and unregistered on its
// owner thread before it is dropped. Holds one reference to its handler.
class UiTimer {
 public:
  UiTimer(std::uint64_t owner_thread, std::shared_ptr<const TimerCallback> callback,
          TimerHandler* handler) noexcept
      : owner_thread_(owner_thread), callback_(std::move(callback)), handler_(handler) {}
  ~UiTimer();
  UiTimer(UiTimer&& other) noexcept;
  UiTimer& operator=(UiTimer&&) = delete;
  UiTimer(const UiTimer&) = delete;
  UiTimer& operator=(const UiTimer&) = delete;

  std::uint64_t owner_thread() const noexcept { return owner_thread_; }
  // Null when the handler could not be made.
  TimerHandler* handler() const noexcept { return handler_; }
  bool registered() const noexcept { return registered_; }
  void set_registered(bool registered) noexcept { registered_ = registered; }

 private:
  std::uint64_t owner_thread_;
  std::shared_ptr<const TimerCallback> callback_;
  TimerHandler* handler_;
  bool registered_ = false;
};

// The calling thread, no run loop.
UiScheduler ui_thread_current();

// The frame's run loop on the calling thread; none when the frame is null or
// offers none.
std::optional<UiScheduler> view_query_run_loop(vst3::IPlugFrame* frame);

// A timer of the calling thread around `callback`, not registered.
UiTimer timer_handler_new(TimerCallback callback);

// The calling thread is both the scheduler's and the timer's owner.
bool ui_scheduler_on_thread(const UiScheduler& scheduler, const UiTimer& timer) noexcept;

// 0 on success; 1 off the thread, when already registered or without a run
// loop; kInternalError without a handler; otherwise the host's refusal.
vst3::tresult host_timer_register(const UiScheduler& scheduler, UiTimer& timer,
                                  std::uint32_t period_ms);

// 0 on success (a timer never registered included); 1 off the thread;
// otherwise the host's refusal, the timer staying registered.
vst3::tresult host_timer_unregister(const UiScheduler& scheduler, UiTimer& timer);

}  // namespace veltrane::plugin
