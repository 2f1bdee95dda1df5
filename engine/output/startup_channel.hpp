// The two control-side channels of starting output: a rendezvous on which
// every send waits until the receiver takes it (and fails once the receiver
// is gone), and a stop signal. Neither is used on the audio thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace veltrane::engine::output {

enum class ReceiveFailure { Timeout, Disconnected };

template <class T>
class Rendezvous {
  struct Shared {
    std::mutex lock;
    std::condition_variable changed;
    std::optional<T> slot;
    bool taken = false;
    bool sender_alive = true;
    bool receiver_alive = true;
  };

 public:
  class Sender {
   public:
    explicit Sender(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&&) noexcept = default;
    ~Sender() {
      if (!shared_) return;
      std::lock_guard guard(shared_->lock);
      shared_->sender_alive = false;
      shared_->changed.notify_all();
    }
    // True once the receiver took the value; false when it went away first.
    bool send(T value) {
      std::unique_lock guard(shared_->lock);
      if (!shared_->receiver_alive) return false;
      shared_->slot.emplace(std::move(value));
      shared_->taken = false;
      shared_->changed.notify_all();
      shared_->changed.wait(guard, [&] { return shared_->taken || !shared_->receiver_alive; });
      if (shared_->taken) return true;
      shared_->slot.reset();
      return false;
    }

   private:
    std::shared_ptr<Shared> shared_;
  };

  class Receiver {
   public:
    explicit Receiver(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) noexcept = default;
    ~Receiver() {
      if (!shared_) return;
      std::lock_guard guard(shared_->lock);
      shared_->receiver_alive = false;
      shared_->changed.notify_all();
    }
    // Waits up to `timeout`, or without a deadline when none is given.
    std::pair<std::optional<T>, ReceiveFailure> receive(
        std::optional<std::chrono::steady_clock::duration> timeout) {
      std::unique_lock guard(shared_->lock);
      auto ready = [&] { return shared_->slot.has_value() || !shared_->sender_alive; };
      if (timeout) {
        if (!shared_->changed.wait_for(guard, *timeout, ready)) {
          return {std::nullopt, ReceiveFailure::Timeout};
        }
      } else {
        shared_->changed.wait(guard, ready);
      }
      if (!shared_->slot) return {std::nullopt, ReceiveFailure::Disconnected};
      std::optional<T> value = std::move(shared_->slot);
      shared_->slot.reset();
      shared_->taken = true;
      shared_->changed.notify_all();
      return {std::move(value), ReceiveFailure::Timeout};
    }

   private:
    std::shared_ptr<Shared> shared_;
  };

  static std::pair<Sender, Receiver> make() {
    auto shared = std::make_shared<Shared>();
    return {Sender(shared), Receiver(shared)};
  }
};

// Unbounded stop messages with one sender: the worker waits until a stop
// arrives or the sender is gone.
class StopSignal {
 public:
  void send() {
    std::lock_guard guard(lock_);
    stopped_ = true;
    changed_.notify_all();
  }
  void wait() {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [&] { return stopped_; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool stopped_ = false;
};

}  // namespace veltrane::engine::output
