// Renders the tracks of an engine into one segment of the block render
// loop, and, when sources stage, renders the segment ahead frame by frame to
// find the first frame at which a source faults.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "core/synth/engine/engine/engine.hpp"
#include "core/synth/engine/render/render_block.hpp"

namespace veltrane::synth {

// Zeroes the segment, then renders and adds every track's source through its
// gain and latency alignment. On the staged path, staged sources give their
// staged prefix instead of rendering again.
void mix_tracks(SynthEngine& engine, std::span<float> left, std::span<float> right,
                const MusicalClockState& clock, bool staged_path, SourceRenderKind render);

void render_source_segment(InstrumentSource& source, LatencyAlignment& alignment,
                           GainSmoother& gain, std::span<float> scratch_left,
                           std::span<float> scratch_right, std::span<float> left,
                           std::span<float> right, SourceRenderKind render);

void render_staged_source_segment(InstrumentSource& source, LatencyAlignment& alignment,
                                  GainSmoother& gain, std::span<float> scratch_left,
                                  std::span<float> scratch_right, std::span<float> left,
                                  std::span<float> right, SourceRenderKind render);

// Adds one source's output through its gain smoother and alignment; an idle
// source only lets its alignment drain.
void mix_source_output(bool idle, LatencyAlignment& alignment, GainSmoother& gain,
                       std::span<const float> input_left, std::span<const float> input_right,
                       std::span<float> left, std::span<float> right);

struct StagedProbe {
  // Frames to render: the segment, or the frame at which a source faulted.
  std::uint64_t frames = 0;
  std::optional<SourceFault> fault;
  bool from_tail = false;
  std::uint64_t tail_slot = 0;
  std::uint64_t track = 0;
  std::uint64_t generation = 0;
};

StagedProbe probe_staged_segment(SynthEngine& engine, std::uint64_t frames,
                                 const MusicalClockState& clock, RenderWork& work);

}  // namespace veltrane::synth
