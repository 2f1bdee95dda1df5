/*
 * Drives the note sequencer by hand, with no engine around it. A test builds a sequencer over a
 * few notes, asks playback_sequencer_advance for the next frame where something happens, then
 * fires the events due there and looks at the callbacks and the key state. The cursor, the pending
 * count and the release frames carry over from call to call, so the order of calls inside a test
 * matters.
 */
#include "core/synth/engine/playback/playback_sequencer.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace veltrane::synth {
namespace {

PlaybackSequencer with_notes(std::vector<SequenceNote> notes, std::uint64_t length = 1000) {
  return playback_sequencer_new(PlaybackSequence{std::move(notes), length});
}

struct Fired {
  std::vector<std::uint8_t> released;
  std::vector<std::uint8_t> started;
};

// Keeps releases and starts in separate lists, so a test sees the order within each kind but not
// how the two kinds interleave.
Fired fire(PlaybackSequencer& sequencer, std::uint64_t t) {
  Fired fired;
  fire_due_slot_events(
      sequencer, t, [&](std::uint8_t key) { fired.released.push_back(key); },
      [&](std::uint8_t key, float, float) { fired.started.push_back(key); });
  return fired;
}

TEST(PlaybackSequencer, WithoutASequenceThereIsNoBoundary) {
  PlaybackSequencer sequencer = playback_sequencer_new({});
  EXPECT_FALSE(playback_sequencer_advance(sequencer, 0).found);
  playback_sequencer_reset(sequencer, 500);
  EXPECT_EQ(sequencer.cursor, 0u);
}

TEST(PlaybackSequencer, ResetFindsTheFirstNoteAtOrAfterTheFrame) {
  PlaybackSequencer sequencer = with_notes({{0, 10}, {0, 10}, {480, 10}});
  // Frame 1 lies past both notes at 0, so the cursor skips the pair and lands on index 2. Frame
  // 481 is past the last note and gives 3, the number of notes.
  const std::pair<std::uint64_t, std::uint64_t> cases[] = {{0, 0}, {1, 2}, {480, 2}, {481, 3}};
  for (auto [frame, cursor] : cases) {
    playback_sequencer_reset(sequencer, frame);
    EXPECT_EQ(sequencer.cursor, cursor) << frame;
  }
}

TEST(PlaybackSequencer, FiredNoteIsPendingUntilItsRelease) {
  PlaybackSequencer sequencer = with_notes({{100, 50, 0.0f, 1.0f, 60}, {400, 10, 0.0f, 1.0f, 61}});
  EXPECT_EQ(playback_sequencer_advance(sequencer, 0), (SequencerBoundary{true, 100}));
  Fired fired = fire(sequencer, 100);
  EXPECT_EQ(fired.started, std::vector<std::uint8_t>{60});
  EXPECT_EQ(sequencer.keys[60].release_frame, 150u);
  EXPECT_EQ(sequencer.pending_count, 1u);
  // The release at 100 + 50 = 150 comes before the next note at 400, so it is the next boundary.
  EXPECT_EQ(playback_sequencer_advance(sequencer, 101), (SequencerBoundary{true, 150}));
  fired = fire(sequencer, 150);
  EXPECT_EQ(fired.released, std::vector<std::uint8_t>{60});
  EXPECT_EQ(sequencer.pending_count, 0u);
  EXPECT_EQ(playback_sequencer_advance(sequencer, 151), (SequencerBoundary{true, 400}));
}

TEST(PlaybackSequencer, KeysAbove127PlayAs127AndRepeatsCountOnce) {
  PlaybackSequencer sequencer = with_notes(
      {{0, 10, 0.0f, 1.0f, 200}, {0, 30, 0.0f, 1.0f, 200}, {0, UINT64_MAX, 0.0f, 1.0f, 5}});
  const Fired fired = fire(sequencer, 0);
  EXPECT_EQ(fired.started, (std::vector<std::uint8_t>{127, 127, 5}));
  // Both notes of key 200 call the start callback as 127 but share one pending entry, which with
  // key 5 makes 2. The shared key ends with the second note's release, frame 30, not the first
  // one's 10.
  EXPECT_EQ(sequencer.pending_count, 2u);
  EXPECT_EQ(sequencer.keys[127].release_frame, 30u);
  EXPECT_EQ(sequencer.keys[5].release_frame, UINT64_MAX);
}

TEST(PlaybackSequencer, ZeroDurationReleasesAtTheNextFiring) {
  PlaybackSequencer sequencer = with_notes({{10, 0, 0.0f, 1.0f, 60}});
  // The release frame equals the start, 10, yet the firing that starts the note does not release
  // it.
  EXPECT_TRUE(fire(sequencer, 10).released.empty());
  EXPECT_EQ(fire(sequencer, 11).released, std::vector<std::uint8_t>{60});
}

TEST(PlaybackSequencer, ReplaceReleasesPendingKeysInKeyOrder) {
  PlaybackSequencer sequencer =
      with_notes({{0, 100, 0.0f, 1.0f, 64}, {0, 100, 0.0f, 1.0f, 60}}, 500);
  fire(sequencer, 0);
  std::vector<std::uint8_t> released;
  PlaybackSequence old =
      playback_sequencer_replace(sequencer, PlaybackSequence{{{7, 1}}, 20},
                                 [&](std::uint8_t key) { released.push_back(key); });
  // The notes were listed as 64, then 60; the releases come out by key number instead.
  EXPECT_EQ(released, (std::vector<std::uint8_t>{60, 64}));
  EXPECT_EQ(sequencer.pending_count, 0u);
  EXPECT_EQ(old.length, 500u);
  EXPECT_EQ(old.events.size(), 2u);
  EXPECT_EQ(sequencer.sequence.length, 20u);
  EXPECT_EQ(sequencer.cursor, 0u);
}

}  // namespace
}  // namespace veltrane::synth
