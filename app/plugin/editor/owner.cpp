/*
 * Lends the retained coordinator out of a locked slot, and keeps a host timer that goes on
 * stepping the session after the last view has gone. Taking the owner empties the slot until the
 * guard puts it back, so a second taker is refused instead of waiting. For the pump each attached
 * view holds a lease: acquiring creates the timer or takes it back from the host, the last release
 * registers it, and ticks run until no work is left or the deadline passes. The pump lock is let
 * go around host calls, and the registering, unregistering and busy flags guard those gaps.
 */
#include "app/plugin/editor/owner.hpp"

#include <limits>

#include "app/plugin/com/thread_identity.hpp"

namespace veltrane::plugin {
namespace {

using editor::EditorSessionError;
using editor::refuse;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// A poisoned mutex throws on lock; here that becomes an empty result, so each caller can refuse or
// simply leave.
std::optional<PoisonMutex::Guard> lock_healthy(PoisonMutex& mutex) {
  try {
    return mutex.lock();
  } catch (const base::InternalError&) {
    return std::nullopt;
  }
}

tl::unexpected<EditorSessionError> pending() {
  return refuse(EditorSessionError{EditorSessionError::Kind::AdmissionPending, {}});
}

// The stretches in which the timer is changing hands. An acquisition then is refused as pending.
bool between_states(const PumpState& pump) {
  return pump.registering || pump.stop_requested || pump.unregistering;
}

// Whether a detached session still owes the host work; a refusal or a
// poisoned slot counts as work, so the pump keeps trying.
bool work_remains(EditorHost& host) {
  if (!host.services_access()) return true;
  EditorOwner& slot = host.editor_owner();
  auto lock = lock_healthy(slot.owner_lock);
  if (!lock) return true;
  // While the owner is taken out, the host's refresh flag is the only sign of work that can be
  // read.
  if (!slot.owner) return host.refresh_pending();
  EditorCoordinator& coordinator = *slot.owner;
  host.suspend(coordinator);
  return coordinator_has_outstanding_work(coordinator, host.connection_generation()) ||
         host.refresh_pending();
}

}  // namespace

OwnerGuard::~OwnerGuard() {
  // A guard without a slot has nothing to give back.
  if (slot_ == nullptr) return;
  // Whatever was placed into the slot meanwhile goes; the owner taken out stays.
  std::unique_ptr<EditorCoordinator> displaced;
  if (auto lock = lock_healthy(slot_->owner_lock)) {
    // `displaced` is declared outside the lock's scope, so a coordinator it holds is destroyed
    // after the unlock. That can take time, as destroying a running import joins its thread.
    displaced = std::exchange(slot_->owner, std::move(owner_));
  }
}

editor::SessionResult<OwnerGuard> owner_take(EditorOwner& slot) {
  auto lock = lock_healthy(slot.owner_lock);
  if (!lock) return refuse(kOwnerLockPoisonedText);
  if (!slot.owner) return pending();
  return OwnerGuard(slot, std::move(slot.owner));
}

// Works in two steps: a timer still registered from an earlier drain is first taken off the host,
// then a lease is added or a new timer made. A view returning during a drain thus finds the old
// timer, and its leases go from 0 to 1 with the deadline cleared.
editor::SessionResult<void> controller_pump_acquire(const std::shared_ptr<EditorHost>& host) {
  if (auto access = host->services_access(); !access) return access;
  EditorOwner& owner = host->editor_owner();
  PumpState& pump = owner.pump;
  std::shared_ptr<PumpTimer> draining;
  {
    auto lock = lock_healthy(owner.pump_lock);
    if (!lock) return refuse(kPumpLockPoisonedText);
    if (between_states(pump)) return pending();
    if (pump.registered) {
      pump.unregistering = true;
      draining = pump.timer;
    }
  }
  if (draining) {
    // Without a scheduler there is nobody to unregister from; 1 is not kResultOk, so it counts as
    // a failure and the timer stays marked as registered.
    const vst3::tresult result =
        draining->scheduler ? host_timer_unregister(*draining->scheduler, draining->timer) : 1;
    auto lock = lock_healthy(owner.pump_lock);
    if (!lock) return refuse(kPumpLockPoisonedText);
    pump.unregistering = false;
    if (result != vst3::kResultOk) return refuse(kTimerRetainedText);
    pump.registered = false;
  }
  std::uint64_t identity = 0;
  {
    auto lock = lock_healthy(owner.pump_lock);
    if (!lock) return refuse(kPumpLockPoisonedText);
    // Asked again because the lock was free during the host call.
    if (between_states(pump)) return pending();
    if (pump.timer) {
      if (pump.leases == kMax) {
        return refuse(EditorSessionError{EditorSessionError::Kind::IdentitiesExhausted, {}});
      }
      ++pump.leases;
      pump.deadline.reset();
      return {};
    }
    if (pump.timer_identity == kMax) {
      return refuse(EditorSessionError{EditorSessionError::Kind::IdentitiesExhausted, {}});
    }
    // Ticks carry this number, so one meant for an earlier timer finds no match and does nothing.
    identity = ++pump.timer_identity;
    pump.registering = true;
  }
  // The timer is owned through the host, so a strong pointer in its handler would keep the host
  // alive forever.
  std::weak_ptr<EditorHost> weak = host;
  UiTimer timer = timer_handler_new([weak, identity] { controller_pump_tick(weak, identity); });
  auto lock = lock_healthy(owner.pump_lock);
  if (!lock) return refuse(kPumpLockPoisonedText);
  pump.registering = false;
  if (timer.handler() == nullptr) return refuse(kTimerUnavailableText);
  // Only created here, not registered: while a lease is held no tick is needed.
  pump.timer = std::make_shared<PumpTimer>(PumpTimer{identity, std::move(timer), std::nullopt});
  pump.leases = 1;
  pump.deadline.reset();
  pump.owner_thread = current_thread_identity();
  return {};
}

void controller_pump_release(EditorHost& host, const UiScheduler& scheduler) {
  EditorOwner& owner = host.editor_owner();
  PumpState& pump = owner.pump;
  {
    auto lock = lock_healthy(owner.pump_lock);
    // A release without a lease is ignored, so the count cannot fall below zero.
    if (!lock || pump.leases == 0) return;
    // Views still attached drive the session themselves.
    if (--pump.leases != 0) return;
    pump.deadline = host.now() + kPumpDrainLimit;
  }
  if (!host.initialized()) {
    host.deliver_pending_intent();
    controller_pump_stop(host);
    return;
  }
  const bool work = work_remains(host);
  const bool flushed = host.flush_observation_intents();
  if (!flushed) {
    if (auto lock = lock_healthy(owner.pump_lock)) pump.expired = true;
  }
  if (!work && !host.observation_intent_queued()) {
    controller_pump_stop(host);
    return;
  }
  std::shared_ptr<PumpTimer> timer;
  {
    auto lock = lock_healthy(owner.pump_lock);
    if (!lock || pump.registered || pump.registering || !pump.timer) return;
    // Marked before the lock is let go: a tick that comes during the registration leaves at once,
    // and an acquisition is refused.
    pump.registering = true;
    timer = pump.timer;
  }
  const vst3::tresult result = host_timer_register(scheduler, timer->timer, kPumpPeriodMs);
  bool registered = false;
  if (auto lock = lock_healthy(owner.pump_lock)) {
    pump.registering = false;
    registered = result == vst3::kResultOk;
    // Kept with the timer, since unregistering needs the same scheduler.
    if (registered) timer->scheduler = scheduler;
    pump.registered = registered;
    if (!registered) pump.expired = true;
  }
  if (!registered) controller_pump_stop(host);
}

// Runs a tick at once instead of waiting for the timer. The tick's own checks still hold, so
// nothing happens while views are attached.
void controller_pump_answer_arrived(const std::shared_ptr<EditorHost>& host) {
  if (!host) return;
  std::uint64_t identity = 0;
  {
    EditorOwner& owner = host->editor_owner();
    auto lock = lock_healthy(owner.pump_lock);
    if (!lock || !owner.pump.timer) return;
    identity = owner.pump.timer->identity;
  }
  controller_pump_tick(host, identity);
}

void controller_pump_tick(const std::weak_ptr<EditorHost>& weak, std::uint64_t identity) {
  const std::shared_ptr<EditorHost> host = weak.lock();
  if (!host) return;
  const Instant now = host->now();
  EditorOwner& owner = host->editor_owner();
  PumpState& pump = owner.pump;
  // Held for the tick, so a stop inside it cannot free the running timer.
  std::shared_ptr<PumpTimer> timer;
  {
    auto lock = lock_healthy(owner.pump_lock);
    if (!lock) return;
    timer = pump.timer;
    if (!timer || timer->identity != identity) return;
    // `busy` also stops a tick from running inside another, as when an answer arrives during the
    // step.
    if (pump.registering || pump.busy || pump.unregistering || !pump.registered) return;
    if (pump.leases != 0 && !pump.stop_requested) return;
    bool stop = false;
    // The time limit comes before the question of work: a session that still has work at the
    // deadline is stopped and marked expired.
    if (pump.deadline && now >= *pump.deadline) {
      pump.expired = true;
      stop = true;
    } else if (pump.stop_requested || !host->initialized()) {
      stop = true;
    }
    if (!stop) pump.busy = true;
    if (stop) {
      // controller_pump_stop takes the same lock, so it has to be given up first.
      lock.reset();
      controller_pump_stop(*host);
      return;
    }
  }
  bool work = true;
  try {
    const editor::SessionResult<bool> step = host->pump_step(now);
    // A failed step counts as work, so the pump tries again until the deadline.
    work = !step || *step || host->refresh_pending();
  } catch (...) {
    // Left set, `busy` would turn away the ticks that follow.
    if (auto lock = lock_healthy(owner.pump_lock)) pump.busy = false;
    throw;
  }
  {
    auto lock = lock_healthy(owner.pump_lock);
    if (!lock) return;
    pump.busy = false;
  }
  if (!work && !host->observation_intent_queued()) controller_pump_stop(*host);
}

void controller_pump_stop(EditorHost& host) {
  EditorOwner& owner = host.editor_owner();
  PumpState& pump = owner.pump;
  std::shared_ptr<PumpTimer> timer;
  bool was_registered = false;
  {
    auto lock = lock_healthy(owner.pump_lock);
    if (!lock || pump.unregistering) return;
    pump.stop_requested = true;
    pump.leases = 0;
    // On another thread only the request is recorded; a later tick sees `stop_requested` and stops
    // the pump.
    if (pump.owner_thread && *pump.owner_thread != current_thread_identity()) return;
    if (!pump.timer) {
      pump.stop_requested = false;
      return;
    }
    timer = pump.timer;
    pump.unregistering = true;
    was_registered = pump.registered;
  }
  vst3::tresult result = vst3::kResultOk;
  if (was_registered) {
    result = timer->scheduler ? host_timer_unregister(*timer->scheduler, timer->timer) : 1;
  }
  std::shared_ptr<PumpTimer> dropped;
  {
    auto lock = lock_healthy(owner.pump_lock);
    if (!lock) return;
    pump.unregistering = false;
    // If the host refuses, the timer and the stop request both stay, so a later tick can try
    // again.
    if (result == vst3::kResultOk && pump.timer == timer) {
      pump.stop_requested = false;
      pump.registered = false;
      pump.deadline.reset();
      dropped = std::move(pump.timer);
      pump.owner_thread.reset();
    }
  }
}

bool controller_pump_expired(EditorHost& host) {
  EditorOwner& owner = host.editor_owner();
  auto lock = lock_healthy(owner.pump_lock);
  // A poisoned lock reads as not expired.
  return lock && owner.pump.expired;
}

}  // namespace veltrane::plugin
