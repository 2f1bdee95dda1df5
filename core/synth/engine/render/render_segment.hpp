// One segment of a block that the caller cuts itself (a plug-in host applies
// its own events between segments): frames [start, end) of the two slices,
// rendered like a block of their own, with the render work added to the
// caller's counters across segments.
#pragma once

#include <cstdint>
#include <span>

#include "core/synth/engine/render/render_block.hpp"

namespace veltrane::synth {

// The outcome's frame counts (completed, fault offset) are relative to
// `start`. A short or faulted segment zeroes both slices from the frame it
// stopped at to the segment's end. `end` beyond either slice, or below
// `start`, is clamped so the segment stays inside both.
BlockResult engine_render_segment(SynthEngine& engine, std::span<float> left,
                                  std::span<float> right, std::uint64_t start, std::uint64_t end,
                                  std::span<const TimedCommand> commands, RenderWork& work);

}  // namespace veltrane::synth
