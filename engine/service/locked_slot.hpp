// One value behind its own lock. The lock is held only while the value is
// copied, taken, replaced or handed to one operation, never across a wait.
// The value lives in its own allocation so that the record holding the slot
// can name types that only its source file completes.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace veltrane::engine {

template <class T>
class SlotGuard {
 public:
  SlotGuard(std::mutex& lock, T& value) : guard_(lock), value_(&value) {}
  T& operator*() const { return *value_; }
  T* operator->() const { return value_; }

 private:
  std::unique_lock<std::mutex> guard_;
  T* value_;
};

template <class T>
class LockedSlot {
 public:
  explicit LockedSlot(std::unique_ptr<T> value) : value_(std::move(value)) {}
  LockedSlot(const LockedSlot&) = delete;
  LockedSlot& operator=(const LockedSlot&) = delete;

  SlotGuard<T> lock() { return SlotGuard<T>(lock_, *value_); }

  T copy() {
    std::lock_guard guard(lock_);
    return *value_;
  }
  // Leaves a default value behind (an empty optional for optional slots).
  T take() {
    std::lock_guard guard(lock_);
    T taken = std::move(*value_);
    *value_ = T{};
    return taken;
  }
  // The previous value is dropped after the lock is released.
  void store(T value) {
    {
      std::lock_guard guard(lock_);
      std::swap(*value_, value);
    }
  }

 private:
  std::mutex lock_;
  std::unique_ptr<T> value_;
};

}  // namespace veltrane::engine
