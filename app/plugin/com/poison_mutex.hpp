// A mutex that remembers a failed call: when an exception unwinds while the
// lock is held, the state it guards may be half changed, so every later
// caller is refused with the lock's own text instead of reading that state.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string_view>

namespace veltrane::plugin {

class PoisonMutex {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept;
    Guard& operator=(Guard&&) = delete;
    ~Guard();

   private:
    friend class PoisonMutex;
    explicit Guard(PoisonMutex& mutex) noexcept;

    PoisonMutex* mutex_;
    int exceptions_;
  };

  // `poisoned_text` is the internal error's text for callers that find the
  // lock poisoned ("controller lock poisoned" and the like); kept by reference.
  explicit PoisonMutex(std::string_view poisoned_text) noexcept : poisoned_text_(poisoned_text) {}
  PoisonMutex(const PoisonMutex&) = delete;
  PoisonMutex& operator=(const PoisonMutex&) = delete;

  // Waits for the lock; raises the internal error when it is poisoned.
  Guard lock();
  // Empty when another caller holds the lock; raises when it is poisoned.
  std::optional<Guard> try_lock();
  // Empty when another caller holds the lock or it is poisoned: for the
  // audio thread, which answers both alike and must not raise.
  std::optional<Guard> try_lock_healthy() noexcept;

  bool poisoned() const noexcept { return poisoned_.load(std::memory_order_acquire); }
  std::string_view poisoned_text() const noexcept { return poisoned_text_; }

 private:
  void refuse_if_poisoned();

  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  std::string_view poisoned_text_;
};

}  // namespace veltrane::plugin
