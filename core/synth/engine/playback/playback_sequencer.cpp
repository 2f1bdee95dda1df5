/*
 * Creates a sequencer, finds its next note start or release without changing it, and repositions
 * it after a jump. These functions share the cursor with the firing templates, as well as the
 * per-key releases and their count, which must match the entries marked pending because a zero
 * count skips the key scan.
 */
#include "core/synth/engine/playback/playback_sequencer.hpp"

#include <utility>

#include "core/base/internal_error.hpp"

namespace veltrane::synth {

PlaybackSequencer playback_sequencer_new(PlaybackSequence sequence) {
  PlaybackSequencer sequencer;
  sequencer.sequence = std::move(sequence);
  return sequencer;
}

SequencerBoundary playback_sequencer_advance(const PlaybackSequencer& sequencer,
                                             std::uint64_t from) {
  const auto& events = sequencer.sequence.events;
  // A cursor equal to the size is valid: every note has been passed.
  base::ensure(sequencer.cursor <= events.size(), "playback sequencer cursor inside its events");
  SequencerBoundary result;
  for (std::size_t i = sequencer.cursor; i < events.size(); ++i) {
    if (events[i].frame >= from) {
      result = {true, events[i].frame};
      break;
    }
  }
  if (sequencer.pending_count == 0) return result;
  for (const SequencerKeyEntry& entry : sequencer.keys) {
    // A release wins only when strictly earlier: with a note at 480 and a release at 300, `from`
    // 200 gives 300.
    if (entry.pending != 0 && entry.release_frame >= from &&
        (!result.found || entry.release_frame < result.boundary)) {
      result = {true, entry.release_frame};
    }
  }
  return result;
}

void playback_sequencer_reset(PlaybackSequencer& sequencer, std::uint64_t frame) noexcept {
  const auto& events = sequencer.sequence.events;
  std::size_t base = 0;
  std::size_t span = events.size();
  // Lower-bound search, so equal frames resolve to the first: frames 0, 100, 100, 200 and target
  // 100 give index 1.
  while (span > 0) {
    const std::size_t half = span / 2;
    if (events[base + half].frame < frame) {
      base += half + 1;
      span -= half + 1;
    } else {
      span = half;
    }
  }
  sequencer.cursor = base;
  for (SequencerKeyEntry& entry : sequencer.keys) entry.pending = 0;
  sequencer.pending_count = 0;
}

}  // namespace veltrane::synth
