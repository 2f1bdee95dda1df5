/*
 * Wraps a callback in a reference-counted handler and has the host's run loop call it
 * periodically. A timer is made unregistered, registered through a scheduler, and unregistered
 * before it goes, because its destruction only releases the handler reference. Registering and
 * unregistering first check the current thread against both the scheduler and the timer. They
 * change the registered flag only after the run loop answered kResultOk, so a refusal leaves the
 * timer as it was.
 */
#include "app/plugin/editor/timers.hpp"

#include <new>
#include <utility>

#include "app/plugin/com/interface_tables.hpp"
#include "app/plugin/com/thread_identity.hpp"
#include "platform/vst3/iids.hpp"

namespace veltrane::plugin {

std::span<const FaceEntry> TimerHandler::interfaces() noexcept {
  return kHostTimerCallbackInterfaces;
}

void TimerHandler::onTimer() noexcept {
  // Held for the call, so a callback that drops the last timer survives itself.
  const std::shared_ptr<const TimerCallback> callback = callback_;
  try {
    if (callback && *callback) (*callback)();
  } catch (...) {
    // The host's run loop cannot take an exception; the next tick tries again.
  }
}

UiTimer::~UiTimer() {
  if (handler_ != nullptr) handler_->release();
}

// The source gives up its handler and its flag, so its destructor releases nothing and the one
// reference is dropped once.
UiTimer::UiTimer(UiTimer&& other) noexcept
    : owner_thread_(other.owner_thread_),
      callback_(std::move(other.callback_)),
      handler_(std::exchange(other.handler_, nullptr)),
      registered_(std::exchange(other.registered_, false)) {}

UiScheduler ui_thread_current() { return UiScheduler{current_thread_identity(), nullptr}; }

std::optional<UiScheduler> view_query_run_loop(vst3::IPlugFrame* frame) {
  if (frame == nullptr) return std::nullopt;
  void* found = nullptr;
  if (frame->queryInterface(vst3::iid::IRunLoop.data(), &found) != vst3::kResultOk ||
      found == nullptr) {
    return std::nullopt;
  }
  // The query handed over a reference. The deleter gives it back, and shared_ptr also runs it if
  // allocating its control block throws.
  auto* run_loop = static_cast<vst3::Linux::IRunLoop*>(found);
  return UiScheduler{current_thread_identity(),
                     std::shared_ptr<vst3::Linux::IRunLoop>(
                         run_loop, [](vst3::Linux::IRunLoop* loop) { loop->release(); })};
}

UiTimer timer_handler_new(TimerCallback callback) {
  auto shared = std::make_shared<const TimerCallback>(std::move(callback));
  // Handler and timer share one callback. A failed allocation leaves the handler null, which
  // registration on a run loop answers with kInternalError.
  TimerHandler* handler = new (std::nothrow) TimerHandler(shared);
  return UiTimer(current_thread_identity(), std::move(shared), handler);
}

bool ui_scheduler_on_thread(const UiScheduler& scheduler, const UiTimer& timer) noexcept {
  const std::uint64_t current = current_thread_identity();
  return current == scheduler.thread && current == timer.owner_thread();
}

vst3::tresult host_timer_register(const UiScheduler& scheduler, UiTimer& timer,
                                  std::uint32_t period_ms) {
  if (!ui_scheduler_on_thread(scheduler, timer) || timer.registered()) return 1;
  // Linux has no window timer to fall back on.
  if (!scheduler.run_loop) return 1;
  if (timer.handler() == nullptr) return vst3::kInternalError;
  const vst3::tresult result = scheduler.run_loop->registerTimer(timer.handler(), period_ms);
  if (result != vst3::kResultOk) return result;
  timer.set_registered(true);
  return vst3::kResultOk;
}

vst3::tresult host_timer_unregister(const UiScheduler& scheduler, UiTimer& timer) {
  if (!ui_scheduler_on_thread(scheduler, timer)) return 1;
  // Tested before the handler and the run loop, so a timer never registered succeeds here even
  // with a scheduler that has no run loop.
  if (!timer.registered()) return vst3::kResultOk;
  if (timer.handler() == nullptr || !scheduler.run_loop) return 1;
  const vst3::tresult result = scheduler.run_loop->unregisterTimer(timer.handler());
  if (result != vst3::kResultOk) return result;
  timer.set_registered(false);
  return vst3::kResultOk;
}

}  // namespace veltrane::plugin
