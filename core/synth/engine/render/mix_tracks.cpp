/*
 * Mixes track sources into a segment and probes staged sources for faults beforehand. On the
 * staged path the probe runs first: it steps the sources one frame at a time and keeps a frame
 * only when no track faulted in it. The caller then shortens the segment to the frames kept, and
 * mixing reads those stored frames. Other sources render into scratch buffers during mixing. Both
 * routes meet in mix_source_output, which adds to the output, so the segment must be zeroed before
 * the first track.
 */
#include "core/synth/engine/render/mix_tracks.hpp"

#include <algorithm>

#include "core/base/internal_error.hpp"
#include "core/synth/engine/budget/work_budget.hpp"
#include "core/synth/engine/effects/effect_insert_chain.hpp"
#include "core/synth/engine/replacement/track/replacement_commit.hpp"

namespace veltrane::synth {

namespace {

// With no alignment there is nothing to drain, so the kind is tested before the held samples are
// looked at.
bool alignment_drained(const LatencyAlignment& alignment) {
  return alignment.kind == AlignmentKind::None || !alignment_holds_samples(alignment);
}

void render_source(InstrumentSource& source, std::span<float> left, std::span<float> right,
                   SourceRenderKind render) {
  if (render == SourceRenderKind::Workers) {
    source.render_with_workers(left, right);
  } else {
    source.render(left, right);
  }
}

}  // namespace

void mix_source_output(bool idle, LatencyAlignment& alignment, GainSmoother& gain,
                       std::span<const float> input_left, std::span<const float> input_right,
                       std::span<float> left, std::span<float> right) {
  const std::size_t n = left.size();
  if (idle) {
    // The smoother moves on by n frames even though the source is silent, so a gain ramp takes the
    // same time whether or not the source plays. This has to come before the early return.
    gain_smoother_advance_frames(gain, n);
    if (alignment_drained(alignment)) return;
  }
  if (n == 0) return;
  if (idle) {
    // Silence in, so that a delayed tail drains.
    for (std::size_t i = 0; i < n; ++i) {
      const auto [l, r] =
          alignment_process_frame(alignment, input_left[i] * 0.0f, input_right[i] * 0.0f);
      left[i] += l;
      right[i] += r;
    }
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    // One gain step serves both channels of a frame; stepping per channel would run the ramp at
    // double speed and split the stereo gain.
    const auto g = static_cast<float>(gain_smoother_step(gain));
    const auto [l, r] = alignment_process_frame(alignment, input_left[i] * g, input_right[i] * g);
    left[i] += l;
    right[i] += r;
  }
}

void render_source_segment(InstrumentSource& source, LatencyAlignment& alignment,
                           GainSmoother& gain, std::span<float> scratch_left,
                           std::span<float> scratch_right, std::span<float> left,
                           std::span<float> right, SourceRenderKind render) {
  const std::size_t n = left.size();
  // Read once, before rendering: a source that falls silent during this segment still has its last
  // samples mixed with gain.
  const bool idle = source.is_idle();
  if (idle && alignment_drained(alignment)) {
    gain_smoother_advance_frames(gain, n);
    return;
  }
  // Both scratch spans must hold at least n frames. They are cleared because an idle source with a
  // delayed tail skips rendering, and its alignment would otherwise be fed samples left there by
  // earlier use.
  auto in_left = scratch_left.first(n);
  auto in_right = scratch_right.first(n);
  std::fill(in_left.begin(), in_left.end(), 0.0f);
  std::fill(in_right.begin(), in_right.end(), 0.0f);
  if (!idle) render_source(source, in_left, in_right, render);
  mix_source_output(idle, alignment, gain, in_left, in_right, left, right);
}

void render_staged_source_segment(InstrumentSource& source, LatencyAlignment& alignment,
                                  GainSmoother& gain, std::span<float> scratch_left,
                                  std::span<float> scratch_right, std::span<float> left,
                                  std::span<float> right, SourceRenderKind render) {
  StagedBlockRender* staged = source.staged_renderer();
  if (staged == nullptr) {
    render_source_segment(source, alignment, gain, scratch_left, scratch_right, left, right,
                          render);
    return;
  }
  const StagedOutput prefix = staged->staged_output();
  // The stored prefix must be as long as the segment. If the probe stopped at frame 37, the
  // segment has 37 frames and so must both channels here.
  base::ensure(prefix.left.size() == left.size(), "staged source prefix length");
  base::ensure(prefix.right.size() == left.size(), "staged stereo prefix length");
  mix_source_output(prefix.idle, alignment, gain, prefix.left, prefix.right, left, right);
}

void mix_tracks(SynthEngine& engine, std::span<float> left, std::span<float> right,
                const MusicalClockState& clock, bool staged_path, SourceRenderKind render) {
  std::fill(left.begin(), left.end(), 0.0f);
  std::fill(right.begin(), right.end(), 0.0f);
  for (std::size_t t = 0; t < engine.tracks.size(); ++t) {
    InstrumentSource& source = *engine.tracks[t].source;
    // A staged source took the clock when its segment began.
    if (!staged_path || source.staged_renderer() == nullptr) source.set_musical_clock(clock);
    render_track_with_effects(engine, t, left, right, clock.tempo_bpm, staged_path, render);
  }
}

StagedProbe probe_staged_segment(SynthEngine& engine, std::uint64_t frames,
                                 const MusicalClockState& clock, RenderWork& work) {
  StagedProbe probe;
  probe.frames = frames;
  if (engine.tracks.empty()) return probe;
  for (EngineTrack& track : engine.tracks) {
    if (StagedBlockRender* staged = track.source->staged_renderer()) {
      staged->begin(clock, static_cast<std::size_t>(frames));
    }
  }
  // Frames form the outer loop so that all tracks reach frame d before any goes on to d + 1. That
  // makes the first fault found the earliest in time, and at equal frames the one on the lowest
  // track index.
  for (std::uint64_t d = 0; d < frames; ++d) {
    for (std::size_t t = 0; t < engine.tracks.size(); ++t) {
      EngineTrack& track = engine.tracks[t];
      if (auto fault = step_staged_source_accounted(*track.source, work)) {
        // A fault on one track rolls back the staged sources of all tracks, including those that
        // had already stepped this frame. If track 1 faults at d = 5, frames 0 to 4 stay accepted
        // everywhere and probe.frames becomes 5.
        for (EngineTrack& each : engine.tracks) {
          if (StagedBlockRender* staged = each.source->staged_renderer()) staged->rollback();
        }
        probe.frames = d;
        probe.fault = fault;
        probe.track = t;
        probe.generation = track.generation;
        return probe;
      }
    }
    // Accepting waits until every track got through the frame; accepting inside the track loop
    // would leave earlier tracks one frame ahead after a fault.
    for (EngineTrack& track : engine.tracks) {
      if (StagedBlockRender* staged = track.source->staged_renderer()) staged->accept();
    }
  }
  return probe;
}

}  // namespace veltrane::synth
