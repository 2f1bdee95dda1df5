// One value behind its own lock. The lock is held only while the value is
// copied, taken, replaced or handed to one operation, never across a wait.
// The value lives in its own allocation so that the record holding the slot
// can name types that only its source file completes.
//
// Each slot has a rank, and a thread holding several slot locks takes them in
// rising rank: locking a slot while one of the same or a later rank is held
// raises an internal error, so a lock order that could deadlock fails the
// first time it is taken, not the first time two threads race.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

namespace veltrane::engine {

// Marks a slot rank as held by this thread for its lifetime.
class SlotRankHold {
 public:
  explicit SlotRankHold(std::uint8_t rank);
  SlotRankHold(const SlotRankHold&) = delete;
  SlotRankHold& operator=(const SlotRankHold&) = delete;
  ~SlotRankHold();

 private:
  std::uint8_t rank_;
};

inline constexpr std::uint8_t kSlotRanks = 32;

template <class T>
class SlotGuard {
 public:
  SlotGuard(std::mutex& lock, T& value, std::uint8_t rank)
      : rank_(rank), guard_(lock), value_(&value) {}
  SlotGuard(const SlotGuard&) = delete;
  SlotGuard& operator=(const SlotGuard&) = delete;
  T& operator*() const { return *value_; }
  T* operator->() const { return value_; }

 private:
  // Checked before the lock is taken and released after it.
  SlotRankHold rank_;
  std::unique_lock<std::mutex> guard_;
  T* value_;
};

template <class T>
class LockedSlot {
 public:
  // `rank` is below kSlotRanks.
  LockedSlot(std::uint8_t rank, std::unique_ptr<T> value) : rank_(rank), value_(std::move(value)) {}
  LockedSlot(const LockedSlot&) = delete;
  LockedSlot& operator=(const LockedSlot&) = delete;

  SlotGuard<T> lock() { return SlotGuard<T>(lock_, *value_, rank_); }

  T copy() {
    SlotRankHold hold(rank_);
    std::lock_guard guard(lock_);
    return *value_;
  }
  // Leaves a default value behind (an empty optional for optional slots).
  T take() {
    SlotRankHold hold(rank_);
    std::lock_guard guard(lock_);
    T taken = std::move(*value_);
    *value_ = T{};
    return taken;
  }
  // The previous value is dropped after the lock is released.
  void store(T value) {
    {
      SlotRankHold hold(rank_);
      std::lock_guard guard(lock_);
      std::swap(*value_, value);
    }
  }

 private:
  const std::uint8_t rank_;
  std::mutex lock_;
  std::unique_ptr<T> value_;
};

}  // namespace veltrane::engine
