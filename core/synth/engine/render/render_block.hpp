// The block render loop: renders one block of an engine into planar left
// and right buffers, applying timed commands at their exact frames, in
// segments of at most 256 frames cut at commands, sequencer notes and the
// loop end. Runs on whichever thread owns the engine; takes no lock and
// allocates nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <tl/expected.hpp>

#include "core/synth/engine/commands/engine_command.hpp"
#include "core/synth/engine/engine/engine.hpp"
#include "core/synth/engine/render/timed_command.hpp"

namespace veltrane::synth {

class RecordingSink;

struct CommandOffsetError {
  enum class Kind : std::uint8_t { OffsetOutOfRange, DescendingOffsets };
  Kind kind = Kind::OffsetOutOfRange;
  std::uint64_t index = 0;
  std::uint64_t offset = 0;
  // `OffsetOutOfRange`: the block's frames.
  std::uint64_t frames = 0;
  // `DescendingOffsets`: the preceding command's offset.
  std::uint64_t previous = 0;
  friend bool operator==(const CommandOffsetError&, const CommandOffsetError&) = default;
};

using BlockResult = tl::expected<BlockOutcome, CommandOffsetError>;

// Which render a source is asked for: `render`, or the render that may
// spread voices over background workers.
enum class SourceRenderKind : std::uint8_t { Plain, Workers };

// Where the applied commands go while recording: the sink, and the host
// frame at which the block starts.
struct RecordingContext {
  RecordingSink* sink = nullptr;
  std::uint64_t block_start = 0;
};

// How one block is rendered; the default is the plain render, unrecorded,
// with the block's own work counters.
struct RenderOptions {
  SourceRenderKind render = SourceRenderKind::Plain;
  // When set, every applied command and replacement goes to its sink.
  const RecordingContext* recording = nullptr;
  // When set, the render work accumulates here across calls.
  RenderWork* accumulated_work = nullptr;
  // When set, every frame of either slice from the completed frames to its
  // end is zeroed, so a short or faulted block leaves silence, not old data.
  bool silence_tail = false;
};

// The block has min(left.size(), right.size()) frames; the commands must be
// in non-descending offset order, each at most the block's frames, else
// nothing is done and the error returned.
BlockResult render_block(SynthEngine& engine, std::span<float> left, std::span<float> right,
                         std::span<const TimedCommand> commands, const RenderOptions& options = {});

// The master output's soft saturation: straight up to 0.5 in magnitude,
// then a tanh knee towards 1; non-finite samples become 0.
float saturate_master_sample(float sample) noexcept;

}  // namespace veltrane::synth
