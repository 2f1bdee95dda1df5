// Hands one storage handle displaced on the audio thread back to the control
// side, which releases it. Releasing there is forbidden (it frees memory and
// takes the budget's lock), so an audio-side owner never lets a handle it
// replaces die: it swaps the new one in through its retire slot, and the slot
// refuses the swap while the previous retiree is still waiting, in which case
// the owner keeps what it has and tries again on a later block.
//
// Lock-free and allocation-free on both sides. One thread at a time fills the
// slot (the audio side) and one empties it (the control side).
#pragma once

#include <atomic>
#include <type_traits>
#include <utility>

namespace veltrane::storage {

// `Handle` is a move-only storage handle whose default and moved-from states
// hold nothing (`SharedBacking<...>`, `SynthesisReservation`, an owner of
// several).
template <class Handle>
class RetireSlot {
  static_assert(std::is_nothrow_default_constructible_v<Handle> &&
                std::is_nothrow_move_constructible_v<Handle> &&
                std::is_nothrow_move_assignable_v<Handle>);

 public:
  RetireSlot() noexcept = default;
  RetireSlot(const RetireSlot&) = delete;
  RetireSlot& operator=(const RetireSlot&) = delete;
  // A handle still waiting is released with the slot, on the control side.
  ~RetireSlot() = default;

  // Audio side: whether a handle can be retired now.
  bool vacant() const noexcept { return !full_.load(std::memory_order_acquire); }

  // Audio side: moves `handle` into the slot, or returns false and leaves it
  // untouched while the slot is full.
  bool try_retire(Handle& handle) noexcept {
    if (!vacant()) return false;
    waiting_ = std::move(handle);
    full_.store(true, std::memory_order_release);
    return true;
  }

  // Audio side: moves `incoming` into `current` and retires the handle
  // `current` held; while the slot is full nothing changes and it returns
  // false.
  bool try_replace(Handle& current, Handle& incoming) noexcept {
    if (!vacant()) return false;
    waiting_ = std::move(current);
    current = std::move(incoming);
    full_.store(true, std::memory_order_release);
    return true;
  }

  // Control side: the retired handle (an empty one when none), leaving the
  // slot vacant. The caller releases it.
  Handle take() noexcept {
    if (!full_.load(std::memory_order_acquire)) return Handle();
    Handle taken = std::move(waiting_);
    full_.store(false, std::memory_order_release);
    return taken;
  }

  // Control side: releases the retired handle, if any; true when there was
  // one.
  bool drain() {
    if (!full_.load(std::memory_order_acquire)) return false;
    Handle released = take();
    return true;
  }

 private:
  // Written only by the filling side while vacant and by the emptying side
  // while full; `full_` hands it over.
  Handle waiting_;
  std::atomic<bool> full_{false};
};

}  // namespace veltrane::storage
