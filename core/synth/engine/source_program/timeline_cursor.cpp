/*
 * Steps a cursor through a timeline's passes, overlay and closing commands, giving each command
 * its offset in the block. Preparing runs the same walk twice on copies of the cursor, first to
 * count the events and then to write them. Committing walks again over the frames and events that
 * were applied, and only then stores the cursor. Each commit also raises the second state word, so
 * a block prepared before it no longer matches and must be prepared again.
 */
#include "core/synth/engine/source_program/timeline_cursor.hpp"

#include <algorithm>
#include <limits>

#include "core/base/internal_error.hpp"

namespace veltrane::synth {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

bool in_pass(TimelineState state) noexcept {
  return state == TimelineState::FirstPass || state == TimelineState::RepeatPass;
}

// Counts, and writes when there is an output, the events one walk meets.
class Emitter {
 public:
  enum class Step : std::uint8_t { Emitted, LimitReached };

  Emitter(CursorWalk mode, std::uint64_t limit, std::span<SourceEvent> output) noexcept
      : mode_(mode), limit_(limit), output_(output) {}

  // LimitReached ends a commit walk; a prepare walk that would pass its
  // limit fails instead.
  tl::expected<Step, CursorError> emit(const EngineCommand& command, std::uint64_t offset) {
    // Tested before counting, so exactly `limit_` events pass and the next one trips it. With a
    // limit of 0 the first due event already does.
    if (count_ == limit_) {
      if (mode_ == CursorWalk::Commit) return Step::LimitReached;
      return tl::unexpected(CursorError::EventLimit);
    }
    if (!output_.empty()) {
      base::ensure(count_ < output_.size(), "source program block exceeds its event buffer");
      output_[count_] = SourceEvent{command, offset};
    }
    ++count_;
    return Step::Emitted;
  }

  std::uint64_t count() const noexcept { return count_; }

 private:
  CursorWalk mode_;
  std::uint64_t limit_;
  std::span<SourceEvent> output_;
  std::uint64_t count_ = 0;
};

}  // namespace

// The overlay's bound is copied, but its start index stays unresolved until the first walk
// searches the events for it.
TimelineCursor timeline_cursor_start(const SourceTimeline& timeline) noexcept {
  TimelineCursor cursor;
  cursor.pass_count = 1;
  cursor.overlay_present = timeline.overlay.has_value();
  if (timeline.overlay) cursor.overlay_bound = timeline.overlay->bound;
  return cursor;
}

tl::expected<std::uint64_t, CursorError> walk_timeline_cursor(
    const SourceTimeline& timeline, TimelineCursor& cursor, std::uint64_t frames,
    std::uint32_t wrap_limit, CursorWalk mode, std::uint64_t event_limit,
    std::span<SourceEvent> output) {
  using State = TimelineState;
  // All progress is made on this copy, so an error at any point leaves the caller's cursor as it
  // was.
  TimelineCursor c = cursor;
  const std::uint64_t period = timeline.period;
  const bool has_overlay = c.overlay_present;
  std::span<const TimelineEvent> overlay;
  if (has_overlay && timeline.overlay) overlay = timeline.overlay->events;

  // Compared by subtraction because the sum itself could wrap around.
  if (frames > kMax - c.total_frames) return tl::unexpected(CursorError::Overflow);
  if (in_pass(c.state) && timeline.looping && !has_overlay) {
    // A pass of no frames would wrap without end.
    if (period == 0) return tl::unexpected(CursorError::Stalled);
    if (c.position > kMax - frames) return tl::unexpected(CursorError::Overflow);
    // Counts the wraps before any event is emitted. With a period of 100, position 90 and 250
    // frames, 340 / 100 gives 3 wraps: after 10, 110 and 210 frames, leaving 40 frames in the last
    // pass.
    if ((c.position + frames) / period > wrap_limit) return tl::unexpected(CursorError::WrapLimit);
  }

  std::uint64_t split = 0;
  if (has_overlay) {
    // The binary search relies on the overlay's frames not descending. For frames 0, 10 and 20
    // with bound 15, `split` is 2: the first two events wait for the end of the pass and the third
    // plays at frame 20.
    const auto below = std::partition_point(
        overlay.begin(), overlay.end(),
        [&](const TimelineEvent& event) { return event.frame < c.overlay_bound; });
    split = static_cast<std::uint64_t>(below - overlay.begin());
    // Done once per cursor. Later walks have moved the index on, and setting it back to `split`
    // would play overlay events twice.
    if (!c.overlay_bound_resolved) {
      c.overlay_index = split;
      c.overlay_bound_resolved = true;
    }
  }

  Emitter emitter(mode, event_limit, output);
  // Frames walked so far in this call, which is also the offset given to each event emitted now.
  std::uint64_t u = 0;
  std::uint64_t wraps = 0;
  bool limit_reached = false;
  // Emits one command; false when the walk must end here.
  auto emit = [&](const EngineCommand& command) -> tl::expected<bool, CursorError> {
    auto step = emitter.emit(command, u);
    if (!step) return tl::unexpected(step.error());
    if (*step == Emitter::Step::LimitReached) {
      limit_reached = true;
      return false;
    }
    return true;
  };

  // Each round emits what is due at the current position, then either changes state or jumps to
  // the next frame where something happens. The indices live in the cursor, so a walk that stops
  // between two commands on one frame resumes at the second.
  while (c.state != State::Finished) {
    if (has_overlay && (c.state == State::Closing || (in_pass(c.state) && c.position == period))) {
      for (; c.overlay_closing_index < split; ++c.overlay_closing_index) {
        auto go_on = emit(overlay[c.overlay_closing_index].command);
        if (!go_on) return tl::unexpected(go_on.error());
        // Leaving by break skips the increment, so the command that did not fit stays next in
        // line. The other emitting loops rely on the same.
        if (!*go_on) break;
      }
      if (limit_reached) break;
    }
    // Closing commands take no frames: they all share the current offset, and the timeline is
    // finished after the last.
    if (c.state == State::Closing || c.state == State::FinalClosing) {
      const auto& closing = timeline.closing[c.state == State::Closing ? 0 : 1];
      for (; c.pass_index < closing.size(); ++c.pass_index) {
        auto go_on = emit(closing[c.pass_index]);
        if (!go_on) return tl::unexpected(go_on.error());
        if (!*go_on) break;
      }
      if (limit_reached) break;
      c.state = State::Finished;
      c.pass_index = 0;
      continue;
    }

    // On a shared frame, overlay events come before those of the pass.
    for (; c.overlay_index < overlay.size() && overlay[c.overlay_index].frame == c.position;
         ++c.overlay_index) {
      auto go_on = emit(overlay[c.overlay_index].command);
      if (!go_on) return tl::unexpected(go_on.error());
      if (!*go_on) break;
    }
    if (limit_reached) break;
    const auto& pass = c.state == State::RepeatPass ? timeline.repeat_pass : timeline.first_pass;
    // This runs before the test for the end of the block, so an event on the end frame belongs to
    // this block. From position 0 with 64 frames, an event at frame 64 gets offset 64, and the
    // advanced index keeps the next block from repeating it.
    for (; c.pass_index < pass.size() && pass[c.pass_index].frame == c.position; ++c.pass_index) {
      auto go_on = emit(pass[c.pass_index].command);
      if (!go_on) return tl::unexpected(go_on.error());
      if (!*go_on) break;
    }
    if (limit_reached) break;

    if (c.position == period) {
      c.pass_index = 0;
      // A looping timeline repeats only without an overlay; with one, the current pass is the last
      // and the closing commands follow.
      if (!has_overlay && timeline.looping) {
        if (++wraps > wrap_limit) return tl::unexpected(CursorError::WrapLimit);
        if (c.pass_count == kMax) return tl::unexpected(CursorError::Overflow);
        ++c.pass_count;
        c.state = State::RepeatPass;
        c.position = 0;
      } else {
        c.state = timeline.looping ? State::Closing : State::Finished;
      }
      // Wrapping uses no frames, so events at frame 0 of the new pass get the same offset as those
      // at the end of the old one, even when the block ends here.
      continue;
    }
    if (u == frames) break;

    std::uint64_t boundary = period;
    if (c.pass_index < pass.size()) boundary = std::min(boundary, pass[c.pass_index].frame);
    if (c.overlay_index < overlay.size()) {
      boundary = std::min(boundary, overlay[c.overlay_index].frame);
    }
    // The next event lies behind the position, as in a list out of order, or the position is past
    // the period. Going on would make the subtraction below wrap around.
    if (c.position >= boundary) return tl::unexpected(CursorError::Stalled);
    const std::uint64_t step = std::min(frames - u, boundary - c.position);
    c.position += step;
    u += step;
  }

  // The timeline ran through all the frames without meeting as many events as the caller says were
  // applied.
  if (mode == CursorWalk::Commit && !limit_reached && emitter.count() != event_limit) {
    return tl::unexpected(CursorError::CommitExceedsBlock);
  }
  // Counts the requested frames in full, also when the timeline finishes partway through them.
  c.total_frames += frames;
  cursor = c;
  return emitter.count();
}

tl::expected<PreparedSourceBlock, CursorError> prepare_source_block(const SourceCursorState& state,
                                                                    const SourceTimeline& timeline,
                                                                    std::uint64_t frames,
                                                                    std::span<SourceEvent> output,
                                                                    std::uint64_t budget) {
  if (state.timeline_identity != timeline.identity) {
    return tl::unexpected(CursorError::TimelineDiffers);
  }
  if (frames > state.frame_limit) return tl::unexpected(CursorError::BlockTooLong);
  const std::uint64_t limit = std::min(state.event_capacity, budget);

  // The counting walk has no output, so a block that breaks a limit fails before anything is
  // written.
  TimelineCursor after = state.cursor;
  auto counted = walk_timeline_cursor(timeline, after, frames, state.wrap_limit,
                                      CursorWalk::Prepare, limit, {});
  if (!counted) return tl::unexpected(counted.error());
  if (*counted != 0) {
    base::ensure(*counted <= output.size(), "source program block exceeds its event buffer");
    TimelineCursor written = state.cursor;
    auto emitted = walk_timeline_cursor(timeline, written, frames, state.wrap_limit,
                                        CursorWalk::Prepare, limit, output);
    base::ensure(emitted && *emitted == *counted && written == after,
                 "a source block's writing walk repeats its counting walk");
  }

  PreparedSourceBlock block;
  block.timeline_identity = state.timeline_identity;
  block.words = state.words;
  block.events = *counted;
  block.before = state.cursor;
  block.after = after;
  // The cast loses nothing, since `frames` was checked against a 32-bit limit.
  block.frames = static_cast<std::uint32_t>(frames);
  return block;
}

tl::expected<CommittedSourceBlock, CursorError> commit_source_block(
    SourceCursorState& state, const SourceTimeline& timeline, const PreparedSourceBlock& block,
    std::uint64_t completed, std::uint64_t applied) {
  if (state.timeline_identity != timeline.identity) {
    return tl::unexpected(CursorError::TimelineDiffers);
  }
  if (block.frames > state.frame_limit) return tl::unexpected(CursorError::BlockTooLong);
  // The block must come from exactly this state. Comparing the words also catches a commit that
  // left the cursor where it was, such as one of no frames and no events.
  if (block.timeline_identity != state.timeline_identity || block.words != state.words ||
      block.before != state.cursor) {
    return tl::unexpected(CursorError::StaleBlock);
  }
  if (completed > block.frames || applied > block.events) {
    return tl::unexpected(CursorError::CommitExceedsBlock);
  }
  // Checked before the walk, so that nothing can fail once the cursor is stored.
  if (state.words[1] == kMax) return tl::unexpected(CursorError::Overflow);

  TimelineCursor cursor = state.cursor;
  // With 100 frames completed and 3 events applied, the walk stops before a fourth event due
  // within those frames, and the next prepared block starts with that event.
  auto walked = walk_timeline_cursor(timeline, cursor, completed, state.wrap_limit,
                                     CursorWalk::Commit, applied, {});
  if (!walked) return tl::unexpected(walked.error());
  state.cursor = cursor;
  ++state.words[1];

  CommittedSourceBlock committed;
  committed.events = applied;
  committed.position = cursor.position;
  committed.pass_count = cursor.pass_count;
  committed.total_frames = cursor.total_frames;
  committed.frames = completed;
  committed.running = cursor.state != TimelineState::Finished;
  return committed;
}

}  // namespace veltrane::synth
