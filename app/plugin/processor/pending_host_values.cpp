/*
 * Keeps one value and one pending flag per control slot in lock-free atomics, shared by the
 * threads that set, settle and save. set() raises a flag, settle() or clear() lowers it, and
 * apply() copies the values still flagged into a state without lowering anything, so a second save
 * sees them again.
 */
#include "app/plugin/processor/pending_host_values.hpp"

#include <bit>

#include "core/synth_host/host_state/channel_controls.hpp"

namespace veltrane::plugin {

void PendingHostValues::set(std::uint32_t slot, double normalized) noexcept {
  if (slot >= synth_host::kControlSlots) return;
  bits_[slot].store(std::bit_cast<std::uint64_t>(normalized), std::memory_order_relaxed);
  // The flag is stored last, with release, and apply() loads it with acquire; a reader that sees
  // it raised also sees the bits stored before it.
  pending_[slot].store(true, std::memory_order_release);
}

void PendingHostValues::settle(std::uint32_t slot) noexcept {
  if (slot < synth_host::kControlSlots) pending_[slot].store(false, std::memory_order_relaxed);
}

void PendingHostValues::clear() noexcept {
  for (std::atomic<bool>& pending : pending_) pending.store(false, std::memory_order_relaxed);
}

void PendingHostValues::apply(synth_host::State& state) const noexcept {
  for (std::uint32_t slot = 0; slot < synth_host::kControlSlots; ++slot) {
    if (!pending_[slot].load(std::memory_order_acquire)) continue;
    const std::uint64_t bits = bits_[slot].load(std::memory_order_relaxed);
    if (slot < synth_host::kFirstChannelControlSlot) {
      // The state may hold fewer parameters than the range reserves; a slot beyond them is
      // skipped.
      if (slot < state.normalized_bits.size()) state.normalized_bits[slot] = bits;
    } else if (slot < synth_host::kFirstSustainSlot) {
      // Channel controls are laid out channel by channel. With 3 controls per channel, k = 7 would
      // be kind 1 (7 % 3) of channel 2 (7 / 3).
      const std::uint32_t k = slot - synth_host::kFirstChannelControlSlot;
      (void)synth_host::channel_control_set_normalized(
          state.channels,
          static_cast<synth_host::ChannelControlKind>(k % synth_host::kChannelControlsPerChannel),
          static_cast<std::uint8_t>(k / synth_host::kChannelControlsPerChannel),
          std::bit_cast<double>(bits));
    } else {
      state.pedals.bits[slot - synth_host::kFirstSustainSlot] = bits;
    }
  }
}

}  // namespace veltrane::plugin
