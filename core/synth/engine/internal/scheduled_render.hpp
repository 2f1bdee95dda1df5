// Scheduled rendering: renders one engine block with the commands the
// scheduler finds due in it, then resolves their receipts, puts back what a
// fault left unapplied and moves the scheduler (and a recording, when there
// is one) past the frames actually rendered.
//
// Threads: the thread that renders the engine (device callback, render-ahead
// producer or a fixture run). Nothing here waits, allocates or frees.
//
// Internal to the engine: its renderer drives blocks through here; code
// outside the engine renders through `render_block`.
#pragma once

#include <cstdint>
#include <span>
#include <tl/expected.hpp>

#include "core/synth/engine/engine/engine.hpp"
#include "core/synth/engine/recording/recording_error.hpp"
#include "core/synth/engine/render/render_block.hpp"

namespace veltrane::synth {

class CommandScheduler;
class RecorderWriter;

// How a scheduled block is rendered: the plain or the worker source
// render, and the recorder, if any, that records every applied command and
// is advanced over the frames rendered.
struct ScheduledRenderOptions {
  SourceRenderKind render = SourceRenderKind::Plain;
  RecorderWriter* recorder = nullptr;
};

// Renders min(left.size(), right.size()) frames starting at the scheduler's
// position with at most `budget` (≤ 256) due commands.
BlockOutcome schedule_render(CommandScheduler& scheduler, SynthEngine& engine,
                             std::span<float> left, std::span<float> right, std::uint64_t budget,
                             const ScheduledRenderOptions& options = {});

// Fixture renders: budget 256, and every frame from the completed ones to
// each buffer's end is zeroed. A recorder whose rate differs from the
// engine's is SampleRateMismatch before anything is rendered; a block that
// stopped early is RenderFault.
tl::expected<void, RecordingError> render_engine_scheduled(
    CommandScheduler& scheduler, SynthEngine& engine, std::span<float> left, std::span<float> right,
    const ScheduledRenderOptions& options = {});

}  // namespace veltrane::synth
