// Values the host has given the edit controller that the audio side may
// not have received yet. A host sends a change to the processor only with
// its next process call, and may save in between; the state the processor
// writes then holds these values over the ones the runtime reports.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "core/synth_host/host_state/state.hpp"
#include "core/synth_host/input/host_block_input.hpp"

namespace veltrane::plugin {

class PendingHostValues {
 public:
  // Control thread: the host set control slot `slot` to `normalized`.
  void set(std::uint32_t slot, double normalized) noexcept;
  // Audio thread, lock-free: the runtime took a value for `slot` from the
  // host's parameter queues, so the host's own change has arrived.
  void settle(std::uint32_t slot) noexcept;
  // Every slot settled, as a new state replaces the old one.
  void clear() noexcept;
  // `state` with the pending values written over it.
  void apply(synth_host::State& state) const noexcept;

 private:
  std::array<std::atomic<std::uint64_t>, synth_host::kControlSlots> bits_{};
  std::array<std::atomic<bool>, synth_host::kControlSlots> pending_{};
};

}  // namespace veltrane::plugin
