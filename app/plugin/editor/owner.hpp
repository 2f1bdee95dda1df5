// The controller's hold on the retained editor session: the owner slot from
// which every editor operation takes the coordinator and to which it puts it
// back, and the pump that keeps driving the session from a 30 ms host timer
// while no view is attached, until its work is done or 5 s have passed.
// Every lock here is released before any call into the host or the
// coordinator, so a re-entrant call finds the slot empty or the pump marked
// busy and returns at once. UI thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "app/plugin/com/poison_mutex.hpp"
#include "app/plugin/editor/coordinator.hpp"
#include "app/plugin/editor/timers.hpp"
#include "core/base/internal_error.hpp"
#include "engine/editor/session.hpp"

namespace veltrane::plugin {

inline constexpr std::string_view kOwnerLockPoisonedText = "editor owner lock poisoned";
inline constexpr std::string_view kPumpLockPoisonedText = "controller pump lock poisoned";
inline constexpr std::string_view kTimerRetainedText = "host retained detached controller timer";
inline constexpr std::string_view kTimerUnavailableText = "controller timer unavailable";
inline constexpr std::uint32_t kPumpPeriodMs = 30;
inline constexpr std::chrono::seconds kPumpDrainLimit{5};

// The pump's timer object; ticks of an older one find another identity here.
struct PumpTimer {
  std::uint64_t identity = 0;
  UiTimer timer;
  // Where it was registered, for unregistering it there.
  std::optional<UiScheduler> scheduler;
};

struct PumpState {
  bool busy = false;
  bool stop_requested = false;
  bool unregistering = false;
  bool registering = false;
  bool registered = false;
  bool expired = false;
  std::optional<Instant> deadline;
  std::uint64_t leases = 0;
  std::uint64_t timer_identity = 0;
  std::optional<std::uint64_t> owner_thread;
  std::shared_ptr<PumpTimer> timer;
};

struct EditorOwner {
  PoisonMutex owner_lock{kOwnerLockPoisonedText};
  // Present from the controller's creation on, except while an operation
  // has it out.
  std::unique_ptr<EditorCoordinator> owner = std::make_unique<EditorCoordinator>();
  PoisonMutex pump_lock{kPumpLockPoisonedText};
  PumpState pump;  // under `pump_lock`
};

// What the pump and the editor operations need of the controller they serve.
class EditorHost {
 public:
  virtual ~EditorHost() = default;
  virtual EditorOwner& editor_owner() = 0;
  // Initialized and on the host UI thread; the refusal otherwise.
  virtual editor::SessionResult<void> services_access() = 0;
  virtual bool initialized() = 0;
  virtual std::uint64_t connection_generation() = 0;
  // Queued observation intents were delivered and the views not yet synchronised.
  virtual bool refresh_pending() = 0;
  virtual void deliver_pending_intent() = 0;
  // False when the queued intents could not be handed over.
  virtual bool flush_observation_intents() = 0;
  virtual bool observation_intent_queued() = 0;
  // One coordinator step on the retained owner at `now`: whether it is still busy.
  virtual editor::SessionResult<bool> pump_step(Instant now) = 0;
  virtual Instant now() = 0;
  // The detached session's background polls stop and its outstanding poll
  // is given up.
  virtual void suspend(EditorCoordinator& coordinator) { coordinator.requests_suspended = true; }
};

// The owner while an operation has it out; put back when the guard goes,
// also while unwinding.
class OwnerGuard {
 public:
  OwnerGuard(EditorOwner& slot, std::unique_ptr<EditorCoordinator> owner) noexcept
      : slot_(&slot), owner_(std::move(owner)) {}
  OwnerGuard(OwnerGuard&& other) noexcept
      : slot_(std::exchange(other.slot_, nullptr)), owner_(std::move(other.owner_)) {}
  OwnerGuard& operator=(OwnerGuard&&) = delete;
  ~OwnerGuard();

  EditorCoordinator& operator*() const noexcept { return *owner_; }
  EditorCoordinator* operator->() const noexcept { return owner_.get(); }

 private:
  EditorOwner* slot_;
  std::unique_ptr<EditorCoordinator> owner_;
};

// Takes the owner out: "editor owner lock poisoned", or the admission-pending
// refusal while another operation has it.
editor::SessionResult<OwnerGuard> owner_take(EditorOwner& slot);

// The services preflight, then `operation(coordinator)` (which answers a
// SessionResult) on the owner taken out of its slot; its result, or the
// refusal of either step.
template <class Operation>
auto owner_run(EditorHost& host, Operation&& operation)
    -> decltype(operation(std::declval<EditorCoordinator&>())) {
  if (auto access = host.services_access(); !access) return editor::refuse(access.error());
  auto guard = owner_take(host.editor_owner());
  if (!guard) return editor::refuse(guard.error());
  return operation(**guard);
}

// Gives an attaching view a lease on the pump; unregisters a draining timer
// ("host retained detached controller timer" when the host refuses).
editor::SessionResult<void> controller_pump_acquire(const std::shared_ptr<EditorHost>& host);

// Returns a view's lease. After the last one, the session's background
// polls are suspended and the pump drains on `scheduler` until its work is
// done, or expires when the host cannot run the timer.
void controller_pump_release(EditorHost& host, const UiScheduler& scheduler);

// One pump step from the timer of `identity`.
void controller_pump_tick(const std::weak_ptr<EditorHost>& host, std::uint64_t identity);

// The bridge's receive path: an answer arrived, so the draining pump takes
// its step now rather than at its next timer tick.
void controller_pump_answer_arrived(const std::shared_ptr<EditorHost>& host);

// Stops and frees the host timer; from another thread than the timer's, the
// owner thread's next tick does it.
void controller_pump_stop(EditorHost& host);

// False when the pump lock is poisoned.
bool controller_pump_expired(EditorHost& host);

}  // namespace veltrane::plugin
