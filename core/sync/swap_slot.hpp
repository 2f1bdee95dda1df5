// The swap slot: the control side replaces a single value, the audio thread
// takes it and gives it back through a return ring of pointers, and the
// control side frees what comes back on its next replace.
//
// Threads: `replace` on a control thread; `take` and `give_back` on the audio
// thread, where they never wait, allocate or free. Dropping the audio end may
// free the value it holds back, so drop it off the audio thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>

#include "core/base/internal_error.hpp"
#include "core/sync/shared_count.hpp"
#include "core/sync/spsc_ring.hpp"

namespace veltrane::sync {

// Return ring capacity for a requested size: the next power of two not below
// max(requested, 4).
constexpr std::uint64_t swap_slot_return_capacity(std::uint64_t requested) noexcept {
  return spsc_ring_capacity(requested < 4 ? 4 : requested);
}

namespace swap_detail {

template <class T>
struct Block {
  explicit Block(std::uint64_t requested) : returned(swap_slot_return_capacity(requested)) {}
  ~Block() {
    delete slot.load(std::memory_order_acquire);
    free_returned();
  }
  void free_returned() noexcept {
    T* value = nullptr;
    while (returned.pop_some(std::span<T*>(&value, 1)) == 1) delete value;
  }

  SharedCount references{2};
  // Owning pointers; the control side frees them.
  SpscRing<T*> returned;
  std::atomic<T*> slot{nullptr};
  std::atomic<std::uint64_t> held{0};
};

}  // namespace swap_detail

template <class T>
class SwapSlotControl;
template <class T>
class SwapSlotAudio;

template <class T>
std::pair<SwapSlotControl<T>, SwapSlotAudio<T>> swap_slot_new(std::uint64_t requested);

template <class T>
class SwapSlotControl {
 public:
  SwapSlotControl(SwapSlotControl&&) noexcept = default;
  SwapSlotControl& operator=(SwapSlotControl&&) noexcept = default;

  // Frees what the audio side gave back, then installs `value`; a previous
  // value the audio side never took is freed.
  void replace(std::unique_ptr<T> value) {
    block_->free_returned();
    delete block_->slot.exchange(value.release(), std::memory_order_acq_rel);
  }

  // Frees what the audio side gave back so far, leaving the slot as it is.
  void reclaim() noexcept { block_->free_returned(); }

 private:
  friend std::pair<SwapSlotControl<T>, SwapSlotAudio<T>> swap_slot_new<T>(std::uint64_t);
  explicit SwapSlotControl(SharedRef<swap_detail::Block<T>> block) : block_(std::move(block)) {}
  SharedRef<swap_detail::Block<T>> block_;
};

template <class T>
class SwapSlotAudio {
 public:
  SwapSlotAudio(SwapSlotAudio&& other) noexcept
      : block_(std::move(other.block_)), held_(std::exchange(other.held_, nullptr)) {}
  SwapSlotAudio& operator=(SwapSlotAudio&&) = delete;
  ~SwapSlotAudio() {
    if (held_ == nullptr) return;
    if (!push(held_)) delete held_;
    block_->held.store(0, std::memory_order_relaxed);
  }

  // The new value, or null. The caller owns it until `give_back`. While a
  // value held back from a failed give-back cannot be returned, nothing is
  // taken and the slot keeps its value.
  T* take() noexcept {
    if (held_ != nullptr) {
      if (!push(held_)) return nullptr;
      held_ = nullptr;
      block_->held.store(0, std::memory_order_relaxed);
    }
    return block_->slot.exchange(nullptr, std::memory_order_acq_rel);
  }

  // Hands a taken value back to be freed on the control side; when the return
  // ring is full the audio end keeps it until the next `take`.
  void give_back(T* value) {
    if (value == nullptr || push(value)) return;
    base::ensure(held_ == nullptr, "a swap slot holds back at most one value");
    held_ = value;
    block_->held.store(1, std::memory_order_relaxed);
  }

  bool holds_value() const noexcept { return held_ != nullptr; }

 private:
  friend std::pair<SwapSlotControl<T>, SwapSlotAudio<T>> swap_slot_new<T>(std::uint64_t);
  explicit SwapSlotAudio(SharedRef<swap_detail::Block<T>> block) : block_(std::move(block)) {}
  bool push(T* value) noexcept {
    return block_->returned.push_some(std::span<T* const>(&value, 1)) == 1;
  }

  SharedRef<swap_detail::Block<T>> block_;
  T* held_ = nullptr;
};

// Control side: allocates the shared block and the return ring.
template <class T>
std::pair<SwapSlotControl<T>, SwapSlotAudio<T>> swap_slot_new(std::uint64_t requested) {
  auto* block = new swap_detail::Block<T>(requested);
  return {SwapSlotControl<T>(SharedRef<swap_detail::Block<T>>::adopt(block)),
          SwapSlotAudio<T>(SharedRef<swap_detail::Block<T>>::adopt(block))};
}

}  // namespace veltrane::sync
