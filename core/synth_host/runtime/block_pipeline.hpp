// A host block rendered as segments: at the first frame of each segment the
// queue values, global controls, channel controls, sustain switches and note
// events of that frame reach the engine in that order, then the engine
// renders up to the next point of interest. While a queue has points ahead
// segments are one frame long. Audio thread: nothing allocates.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "core/synth_host/input/host_block_input.hpp"
#include "core/synth_host/runtime/block_validation.hpp"
#include "core/synth_host/runtime/session.hpp"

namespace veltrane::synth_host {

struct PendingControl {
  bool pending = false;
  double value = 0.0;
};
using PendingGlobals = std::array<PendingControl, kHotGlobalCount>;
// Entry k belongs to slot 1024 + k: the channel controls, then the sustain
// switches.
using PendingChannels = std::array<PendingControl, kChannelControlSlots + kHostChannels>;

// Position of a hot global control among the 19 that automation may drive.
std::size_t hot_global_position(GlobalControlId id);

// Evaluates every active cursor at `frame`; node parameters, macros and
// output-effect parameters reach the engine at once when their plain value
// changed, the rest wait in the pending entries.
HostStatus apply_parameter_cursors(Session& session, std::span<ParameterQueueCursor> cursors,
                                   std::uint64_t frame, const HostBlockInput& input,
                                   PendingGlobals& globals, PendingChannels& channels);

// Renders the block into both slices (of equal length). A short render is
// the `SourceRender` error with the frames rendered and the work; the rest
// of both slices is then zero.
HostResult<synth::RenderWork> render_host_segments(Session& session, std::span<float> left,
                                                   std::span<float> right,
                                                   const HostBlockInput& input,
                                                   std::span<ParameterQueueCursor> cursors);

}  // namespace veltrane::synth_host
