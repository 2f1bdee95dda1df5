// A latch and a barrier for tests that hold threads at a point, built on a
// mutex and a condition variable. The standard ones wait on an atomic, which
// the Windows build's C++ library implements without a wait-on-address call
// of the system: there a wake can be lost and the waiter sleeps for ever
// (measured under wine: a latch of one counted down while its thread waits
// hung in three of four runs of 20,000 rounds).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace veltrane::test {

// std::latch's operations: counted down to zero once, then open for good.
class Latch {
 public:
  explicit Latch(std::ptrdiff_t count) : count_(count) {}
  Latch(const Latch&) = delete;
  Latch& operator=(const Latch&) = delete;

  void count_down(std::ptrdiff_t n = 1) {
    bool opened = false;
    {
      const std::lock_guard lock(mutex_);
      count_ -= n;
      opened = count_ <= 0;
    }
    if (opened) open_.notify_all();
  }

  bool try_wait() const {
    const std::lock_guard lock(mutex_);
    return count_ <= 0;
  }

  void wait() const {
    std::unique_lock lock(mutex_);
    open_.wait(lock, [&] { return count_ <= 0; });
  }

  void arrive_and_wait(std::ptrdiff_t n = 1) {
    count_down(n);
    wait();
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable open_;
  std::ptrdiff_t count_;
};

// std::barrier's arrive_and_wait without a completion: each round lets its
// `count` threads through together, then the next round begins.
class Barrier {
 public:
  explicit Barrier(std::ptrdiff_t count) : count_(count), waiting_(count) {}
  Barrier(const Barrier&) = delete;
  Barrier& operator=(const Barrier&) = delete;

  void arrive_and_wait() {
    std::unique_lock lock(mutex_);
    const std::size_t round = round_;
    if (--waiting_ == 0) {
      waiting_ = count_;
      ++round_;
      lock.unlock();
      passed_.notify_all();
      return;
    }
    passed_.wait(lock, [&] { return round_ != round; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable passed_;
  const std::ptrdiff_t count_;
  std::ptrdiff_t waiting_;
  std::size_t round_ = 0;
};

}  // namespace veltrane::test
