// The work counters of one rendered frame: the phase reconstruction's
// integration counters and its render count, summed with saturation. The
// checked node step adds each Moment20 render into the frame's record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/synth/phase/phase_failures.hpp"

namespace veltrane::synth {

inline constexpr std::size_t kRenderWorkCounters = 33;

// Counter 0 counts the renders of checked sources; counters 1 to 32 are a
// render report's `PhaseMixtureWork` fields in their declared order.
struct RenderWork {
  std::array<std::uint64_t, kRenderWorkCounters> values{};
  bool overflowed = false;
  friend bool operator==(const RenderWork&, const RenderWork&) = default;
};

// Adds every counter with saturation; `overflowed` is set when any addition
// saturates or either side already had it.
void merge_render_statistics(RenderWork& into, const RenderWork& from) noexcept;

// Merges one render (counter 0 = 1) and the report's counters.
void add_render_report(RenderWork& into, const PhaseMixtureWork& report) noexcept;

}  // namespace veltrane::synth
