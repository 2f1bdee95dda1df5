// The cursor that walks a source program's timeline block by block. A block
// is prepared first (its events with their offsets, the cursor untouched),
// and after the render only the prefix that was really applied is committed,
// by walking that prefix again. Runs on the audio thread; never allocates.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <tl/expected.hpp>
#include <vector>

#include "core/synth/engine/commands/engine_command.hpp"

namespace veltrane::synth {

// A command of the timeline and its frame within the pass.
struct TimelineEvent {
  EngineCommand command;
  std::uint64_t frame = 0;
};

// A command of a prepared block and its offset within the block; an offset
// equal to the block's frames applies after the block's last frame.
struct SourceEvent {
  EngineCommand command;
  std::uint64_t offset = 0;
};

struct TimelineOverlay {
  // Non-descending frames.
  std::vector<TimelineEvent> events;
  // Overlay events below this frame are flushed when a pass ends; the rest
  // play at their own frames.
  std::uint64_t bound = 0;
};

struct SourceTimeline {
  // A cursor works only on the timeline whose identity it carries.
  std::uint64_t identity = 0;
  // Frames of one pass; never 0 in a usable timeline.
  std::uint64_t period = 0;
  bool looping = false;
  // Each in non-descending frame order.
  std::vector<TimelineEvent> first_pass;
  std::vector<TimelineEvent> repeat_pass;
  std::optional<TimelineOverlay> overlay;
  // Played once on entering the closing state 2 or 3 respectively.
  std::array<std::vector<EngineCommand>, 2> closing;
};

enum class TimelineState : std::uint8_t {
  FirstPass = 0,
  RepeatPass = 1,
  Closing = 2,
  FinalClosing = 3,
  Finished = 4,
};

struct TimelineCursor {
  // Frame within the current pass.
  std::uint64_t position = 0;
  // Next event of the current pass list; in a closing state, the closing
  // commands already played.
  std::uint64_t pass_index = 0;
  std::uint64_t pass_count = 0;
  std::uint64_t total_frames = 0;
  std::uint64_t overlay_bound = 0;
  std::uint64_t overlay_index = 0;
  std::uint64_t overlay_closing_index = 0;
  TimelineState state = TimelineState::FirstPass;
  bool overlay_present = false;
  bool overlay_bound_resolved = false;
  friend bool operator==(const TimelineCursor&, const TimelineCursor&) = default;
};

// A cursor at the start of the timeline's first pass.
TimelineCursor timeline_cursor_start(const SourceTimeline& timeline) noexcept;

struct SourceCursorState {
  // Most events one block may carry (further capped by the caller's budget).
  std::uint64_t event_capacity = 256;
  std::uint32_t frame_limit = 1048576;
  // Most pass wraps within one block.
  std::uint32_t wrap_limit = 1024;
  std::uint64_t timeline_identity = 0;
  // The second word counts commits; the first is only compared and copied.
  std::array<std::uint64_t, 2> words{};
  TimelineCursor cursor;
};

struct PreparedSourceBlock {
  std::uint64_t timeline_identity = 0;
  std::array<std::uint64_t, 2> words{};
  std::uint64_t events = 0;
  TimelineCursor before;
  // After walking every frame of the block.
  TimelineCursor after;
  std::uint32_t frames = 0;
};

enum class CursorError : std::uint8_t {
  Stalled = 1,
  TimelineDiffers = 3,
  StaleBlock = 4,
  BlockTooLong = 5,
  EventLimit = 6,
  WrapLimit = 7,
  CommitExceedsBlock = 8,
  Overflow = 9,
};

enum class CursorWalk : std::uint8_t { Prepare, Commit };

// Walks `frames` frames and returns the number of events met. Prepare:
// more than `event_limit` events is EventLimit. Commit: the walk ends when
// `event_limit` events have been consumed and another is due; fewer over the
// whole walk is CommitExceedsBlock. Events go to `output` when it is not
// empty, each with its offset from the walk's start. The cursor changes only
// on success.
tl::expected<std::uint64_t, CursorError> walk_timeline_cursor(
    const SourceTimeline& timeline, TimelineCursor& cursor, std::uint64_t frames,
    std::uint32_t wrap_limit, CursorWalk mode, std::uint64_t event_limit,
    std::span<SourceEvent> output);

// Writes the block's events into `output` (which must hold
// min(event capacity, budget) events); the cursor state does not change.
tl::expected<PreparedSourceBlock, CursorError> prepare_source_block(const SourceCursorState& state,
                                                                    const SourceTimeline& timeline,
                                                                    std::uint64_t frames,
                                                                    std::span<SourceEvent> output,
                                                                    std::uint64_t budget);

struct CommittedSourceBlock {
  std::uint64_t events = 0;
  std::uint64_t position = 0;
  std::uint64_t pass_count = 0;
  std::uint64_t total_frames = 0;
  std::uint64_t frames = 0;
  bool running = false;
};

// Advances the cursor over the first `completed` frames and `applied` events
// of a block prepared from the current cursor.
tl::expected<CommittedSourceBlock, CursorError> commit_source_block(
    SourceCursorState& state, const SourceTimeline& timeline, const PreparedSourceBlock& block,
    std::uint64_t completed, std::uint64_t applied);

}  // namespace veltrane::synth
