// Plays a track's playback sequence: timed notes that each start a key at a
// transport frame and release it a fixed number of frames later. Keeps a
// cursor into the notes and one pending release per key, tells the render
// loop where the next note boundary lies and fires the notes due at a
// frame. Runs on the render thread and never allocates.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace veltrane::synth {

inline constexpr std::size_t kSequencerKeys = 128;

struct SequenceNote {
  std::uint64_t frame = 0;
  std::uint64_t duration = 0;
  float detune_cents = 0.0f;
  float velocity = 0.0f;
  // Above 127 plays as 127.
  std::uint8_t key = 0;
  friend bool operator==(const SequenceNote&, const SequenceNote&) = default;
};

struct PlaybackSequence {
  // Non-descending frame order.
  std::vector<SequenceNote> events;
  std::uint64_t length = 0;
  friend bool operator==(const PlaybackSequence&, const PlaybackSequence&) = default;
};

struct SequencerKeyEntry {
  std::uint64_t pending = 0;
  std::uint64_t release_frame = 0;
};

struct PlaybackSequencer {
  std::array<SequencerKeyEntry, kSequencerKeys> keys{};
  PlaybackSequence sequence;
  std::uint64_t cursor = 0;
  std::uint64_t pending_count = 0;
};

struct SequencerBoundary {
  bool found = false;
  std::uint64_t boundary = 0;
  friend bool operator==(const SequencerBoundary&, const SequencerBoundary&) = default;
};

PlaybackSequencer playback_sequencer_new(PlaybackSequence sequence);

// The earliest note start at or after the cursor, or pending release, that
// is at or after `from`.
SequencerBoundary playback_sequencer_advance(const PlaybackSequencer& sequencer,
                                             std::uint64_t from);

// Moves the cursor to the first note at or after `frame` and forgets every
// pending key without releasing it.
void playback_sequencer_reset(PlaybackSequencer& sequencer, std::uint64_t frame) noexcept;

// Empties every pending key entry, key 0 first, calling `release(key)` for
// each that was pending.
template <class Release>
void playback_sequencer_release_pending(PlaybackSequencer& sequencer, Release&& release) {
  if (sequencer.pending_count == 0) return;
  for (std::size_t key = 0; key < kSequencerKeys; ++key) {
    if (sequencer.keys[key].pending != 0) {
      sequencer.keys[key].pending = 0;
      release(static_cast<std::uint8_t>(key));
    }
  }
  sequencer.pending_count = 0;
}

// Releases the pending keys, then plays `sequence` from its start; returns
// the sequence it replaced. The caller repositions the cursor.
template <class Release>
PlaybackSequence playback_sequencer_replace(PlaybackSequencer& sequencer, PlaybackSequence sequence,
                                            Release&& release) {
  playback_sequencer_release_pending(sequencer, release);
  std::swap(sequencer.sequence, sequence);
  sequencer.cursor = 0;
  return sequence;
}

// At transport frame `t`: releases every pending key due by `t` (key
// order), passes the notes before `t`, then starts the notes at `t` in list
// order through `start(key, detune_cents, velocity)`.
template <class Release, class Start>
void fire_due_slot_events(PlaybackSequencer& sequencer, std::uint64_t t, Release&& release,
                          Start&& start) {
  if (sequencer.pending_count != 0) {
    for (std::size_t key = 0; key < kSequencerKeys; ++key) {
      SequencerKeyEntry& entry = sequencer.keys[key];
      if (entry.pending != 0 && entry.release_frame <= t) {
        entry.pending = 0;
        --sequencer.pending_count;
        release(static_cast<std::uint8_t>(key));
      }
    }
  }
  const auto& events = sequencer.sequence.events;
  while (sequencer.cursor < events.size() && events[sequencer.cursor].frame < t) {
    ++sequencer.cursor;
  }
  while (sequencer.cursor < events.size() && events[sequencer.cursor].frame == t) {
    const SequenceNote& note = events[sequencer.cursor];
    const std::uint8_t key = note.key > 127 ? 127 : note.key;
    start(key, note.detune_cents, note.velocity);
    SequencerKeyEntry& entry = sequencer.keys[key];
    if (entry.pending == 0) ++sequencer.pending_count;
    entry.pending = 1;
    entry.release_frame = note.duration > UINT64_MAX - t ? UINT64_MAX : t + note.duration;
    ++sequencer.cursor;
  }
}

}  // namespace veltrane::synth
