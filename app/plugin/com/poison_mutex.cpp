/*
 * Each acquiring call locks first, tests the poison flag under the lock, then leaves the unlocking
 * to a Guard. A failing Guard sets the flag before it unlocks, so the next holder sees it.
 */
#include "app/plugin/com/poison_mutex.hpp"

#include <exception>

#include "core/base/internal_error.hpp"

namespace veltrane::plugin {

PoisonMutex::Guard::Guard(PoisonMutex& mutex) noexcept
    : mutex_(&mutex), exceptions_(std::uncaught_exceptions()) {}

PoisonMutex::Guard::Guard(Guard&& other) noexcept
    : mutex_(other.mutex_), exceptions_(other.exceptions_) {
  other.mutex_ = nullptr;
}

PoisonMutex::Guard::~Guard() {
  if (mutex_ == nullptr) return;
  // Compared with the count at locking, not zero: a guard taken during unwinding at 1 and dropped
  // at 1 does not poison.
  if (std::uncaught_exceptions() > exceptions_) {
    mutex_->poisoned_.store(true, std::memory_order_release);
  }
  mutex_->mutex_.unlock();
}

void PoisonMutex::refuse_if_poisoned() {
  if (poisoned()) {
    // No Guard exists yet, so the mutex must be unlocked here before raising.
    mutex_.unlock();
    base::internal_error(poisoned_text_);
  }
}

PoisonMutex::Guard PoisonMutex::lock() {
  mutex_.lock();
  refuse_if_poisoned();
  return Guard(*this);
}

std::optional<PoisonMutex::Guard> PoisonMutex::try_lock() {
  if (!mutex_.try_lock()) return std::nullopt;
  refuse_if_poisoned();
  return Guard(*this);
}

std::optional<PoisonMutex::Guard> PoisonMutex::try_lock_healthy() noexcept {
  if (!mutex_.try_lock()) return std::nullopt;
  if (poisoned()) {
    mutex_.unlock();
    return std::nullopt;
  }
  return Guard(*this);
}

}  // namespace veltrane::plugin
