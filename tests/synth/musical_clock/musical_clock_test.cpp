/*
 * Checks a musical clock that stores its position as an anchor in quarter notes plus a count of
 * frames since that anchor. A change of tempo, transport or sample rate first folds the elapsed
 * frames into the anchor at the old settings, so the position stays continuous. The tests build a
 * state with running(), apply a change, an advance or a read, and compare the doubles exactly,
 * which works because the frame counts give simple fractions of a quarter note.
 */
#include "core/synth/musical_clock/musical_clock.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace veltrane::synth {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kTwo53 = 9007199254740992.0;

// A playing clock at 48 kHz and the default 120 BPM, where a quarter note lasts 24000 frames. The
// position is therefore 10 + frames / 24000. The nonzero anchor makes a fold visible as a value
// other than 10.
MusicalClockState running(FrameCount128 frames) {
  MusicalClockState state = new_musical_clock_state(48000.0f);
  state.anchor_quarter_notes = 10.0;
  state.frames_since_anchor = frames;
  return state;
}

TEST(MusicalClock, StartsAtZeroPlayingAt120WithANormalisedRate) {
  const MusicalClockState state = new_musical_clock_state(44100.5f);
  EXPECT_EQ(state.frames_since_anchor, 0u);
  EXPECT_EQ(state.anchor_quarter_notes, 0.0);
  EXPECT_EQ(state.tempo_bpm, 120.0);
  EXPECT_EQ(state.sample_rate, 44101.0);
  EXPECT_TRUE(state.playing);
  EXPECT_EQ(sizeof(MusicalClockState), 48u);
}

TEST(MusicalClock, ChangesOutsideTheRangesAreRefused) {
  struct Case {
    std::optional<double> quarter_notes;
    std::optional<double> tempo;
    std::optional<MusicalClockError> error;
  };
  const double above_tempo = std::nextafter(1000000.0, 2000000.0);
  // An empty optional leaves that setting alone. The row with infinity and NaN expects the
  // position error, so position is checked before tempo. Both upper bounds are inclusive: 2^53 and
  // 1000000 pass, the next double above each does not.
  const Case cases[] = {
      {kTwo53, std::nullopt, std::nullopt},
      {-kTwo53, 1000000.0, std::nullopt},
      {std::nextafter(kTwo53, 1e300), std::nullopt, MusicalClockError::PositionOutOfRange},
      {kNaN, 120.0, MusicalClockError::PositionOutOfRange},
      {std::numeric_limits<double>::infinity(), kNaN, MusicalClockError::PositionOutOfRange},
      {std::nullopt, above_tempo, MusicalClockError::TempoOutOfRange},
      {std::nullopt, 0.0, MusicalClockError::TempoOutOfRange},
      {std::nullopt, -1.0, MusicalClockError::TempoOutOfRange},
      {std::nullopt, kNaN, MusicalClockError::TempoOutOfRange},
      {std::nullopt, 5e-324, std::nullopt},  // positive subnormal
  };
  for (const Case& c : cases) {
    const auto result = apply_musical_clock_change(running(100), {c.quarter_notes, c.tempo, true});
    if (c.error) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), *c.error);
    } else {
      EXPECT_TRUE(result.has_value());
    }
  }
  EXPECT_EQ(musical_clock_error_text(MusicalClockError::PositionOutOfRange),
            "quarter-note position outside the supported finite range");
  EXPECT_EQ(musical_clock_error_text(MusicalClockError::TempoOutOfRange),
            "tempo must be finite and in (0, 1000000] BPM");
}

TEST(MusicalClock, ANewPositionReanchors) {
  // The 24000 elapsed frames are dropped, not folded: the anchor becomes the requested 3.5, not
  // 4.5, even though playing changes in the same call.
  const auto moved = apply_musical_clock_change(running(24000), {3.5, std::nullopt, false});
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->anchor_quarter_notes, 3.5);
  EXPECT_EQ(moved->frames_since_anchor, 0u);
  EXPECT_EQ(moved->tempo_bpm, 120.0);
  EXPECT_FALSE(moved->playing);
}

TEST(MusicalClock, TempoOrPlayingChangesFoldTheElapsedBeatsAtTheOldTempo) {
  // 24000 frames at 48 kHz and 120 BPM are one quarter note.
  const auto stopped =
      apply_musical_clock_change(running(24000), {std::nullopt, std::nullopt, false});
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->anchor_quarter_notes, 11.0);
  EXPECT_EQ(stopped->frames_since_anchor, 0u);
  EXPECT_EQ(stopped->tempo_bpm, 120.0);
  EXPECT_FALSE(stopped->playing);

  // The elapsed quarter is measured at 120 BPM, giving 10 + 24000 / 24000 = 11. Folding after the
  // tempo switch would count 12000 frames per quarter and give 12.
  const auto faster = apply_musical_clock_change(running(24000), {std::nullopt, 240.0, true});
  ASSERT_TRUE(faster);
  EXPECT_EQ(faster->anchor_quarter_notes, 11.0);
  EXPECT_EQ(faster->tempo_bpm, 240.0);

  // Values equal to the current ones must not fold, or repeated identical changes would keep
  // rounding the anchor.
  const auto same = apply_musical_clock_change(running(24000), {std::nullopt, 120.0, true});
  ASSERT_TRUE(same);
  EXPECT_EQ(same->frames_since_anchor, 24000u);
  EXPECT_EQ(same->anchor_quarter_notes, 10.0);
}

TEST(MusicalClock, SampleRateIsNormalisedAndFoldsOnChange) {
  struct Case {
    float rate;
    double stored;
  };
  const Case cases[] = {{std::numeric_limits<float>::quiet_NaN(), 48000.0},
                        {std::numeric_limits<float>::infinity(), 48000.0},
                        {44100.5f, 44101.0},
                        {1e9f, 384000.0},
                        {7999.0f, 8000.0},
                        {-5.0f, 8000.0}};
  for (const Case& c : cases) {
    MusicalClockState state = running(96000);  // 4 quarter notes at 48 kHz
    const MusicalClockState copy = set_musical_clock_sample_rate(state, c.rate);
    EXPECT_EQ(state.sample_rate, c.stored) << c.rate;
    EXPECT_EQ(copy.sample_rate, c.stored);
    // NaN and infinity fall back to 48000, the rate already stored, so they count as no change and
    // the anchor stays 10. The other rates fold 96000 / 24000 = 4 quarters and give 14.
    const bool changed = c.stored != 48000.0;
    EXPECT_EQ(state.anchor_quarter_notes, changed ? 14.0 : 10.0) << c.rate;
    EXPECT_EQ(state.frames_since_anchor, changed ? 0u : 96000u) << c.rate;
  }
}

TEST(MusicalClock, AdvancingFoldsBeforeTheFrameCountOverflows) {
  const FrameCount128 max = ~FrameCount128{0};
  MusicalClockState state = running(max - 10);
  advance_musical_clock(state, 10);
  EXPECT_TRUE(state.frames_since_anchor == max);
  EXPECT_EQ(state.anchor_quarter_notes, 10.0);

  state = running(max - 5);
  // Adding 10 here would pass the maximum, while the sum above landed exactly on it and still
  // fitted. The old count goes into the anchor first and the new one restarts with the 10 frames
  // of this call, so none are lost.
  advance_musical_clock(state, 10);
  EXPECT_TRUE(state.frames_since_anchor == 10u);
  // 2^128 − 5 frames become 2^128 in binary64: 2^128 / 24000 quarter notes.
  EXPECT_EQ(state.anchor_quarter_notes, 10.0 + std::ldexp(1.0, 128) / 24000.0);

  state.playing = false;
  advance_musical_clock(state, 1000);
  EXPECT_TRUE(state.frames_since_anchor == 10u);
}

TEST(MusicalClock, PositionAddsTheElapsedBeats) {
  EXPECT_EQ(musical_clock_position(running(36000)), 11.5);
}

TEST(MusicalClock, PhaseWrapsAndClampsItsInputs) {
  struct Case {
    FrameCount128 frames;
    double anchor_phase;
    double multiplier;
    float offset;
    double phase;
  };
  // Only beats since the anchor enter the phase; anchor_phase stands for what came before. The
  // 1/64 row shows it: the anchor's 10 quarters would add 10 / 64 = 0.15625. In the -1e-20 row the
  // fraction rounds up to 1.0, which has to come out as 0 to keep the phase below 1.
  const Case cases[] = {
      {12000, 0.25, 1.0, 0.5f, 0.25},       // half a beat: 0.5 + (0.25 + 0.5)
      {12000, 0.25, 1.0, NAN, 0.75},        // non-finite offset counts as 0
      {12000, 0.25, 1.0, 2.0f, 0.75},       // offset clamped to 1
      {12000, 0.25, 1.0, -1.0f, 0.75},      // and to 0
      {12000, 0.0, 1000.0, 0.0f, 0.0},      // 64 × half a beat is whole
      {12000, 0.0, kNaN, 0.0f, 0.5},        // non-finite multiplier is 1
      {12000, 0.0, 1e-9, 0.0f, 0.0078125},  // 1/64 × 0.5
      {0, -1e-20, 1.0, 0.0f, 0.0},          // frac gives exactly 1
      {6000, -0.5, 1.0, 0.0f, 0.75},        // 0.25 − 0.5 wraps
  };
  for (const Case& c : cases) {
    EXPECT_EQ(musical_clock_phase(running(c.frames), c.anchor_phase, c.multiplier, c.offset),
              c.phase)
        << static_cast<double>(c.frames) << " " << c.anchor_phase << " " << c.multiplier;
  }
}

}  // namespace
}  // namespace veltrane::synth
