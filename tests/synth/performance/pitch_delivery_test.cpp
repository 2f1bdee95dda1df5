/*
 * Checks how a note, its transposition, the bend and the master offset become one frequency per
 * sample. precise_pitch_for_note sanitises and stores the note and, for a monophonic voice,
 * decides whether it glides from the pitch now sounding; deliver_precise_pitch then advances a
 * running glide by one sample and converts base and offset to hertz, reusing the last result while
 * both stay the same. The number of deliveries is therefore the clock of a glide, and the tests
 * count them exactly. Several tests plant a result or copy a whole delivery to tell a cached or
 * continued value from a newly computed one.
 */
#include "core/synth/performance/pitch_delivery.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/base/numeric.hpp"
#include "core/synth/performance/global_controls.hpp"
#include "tests/support/allocation_counter.hpp"
#include "tests/support/internal_error_matcher.hpp"

namespace veltrane::synth {
namespace {

constexpr double kPitchDeliveryNaN = std::numeric_limits<double>::quiet_NaN();
constexpr float kPitchDeliveryRate = 48000.0f;

// f * 2^(semitones / 12) in long double.
double reference_hz(long double f, long double semitones) {
  // Twelve semitones give exp2(1) = 2, so 440 becomes 880. Where long double is wider than double,
  // the result is rounded to binary64 only at the end.
  return static_cast<double>(f * std::exp2(semitones / 12.0L));
}

PlayMode mono_play(Glide glide, GlideApplication application = GlideApplication::OverlapOnly) {
  MonoConfig config = default_mono_config();
  config.glide = glide;
  config.glide_application = application;
  return PlayMode{PlayMode::Monophonic{config}};
}

// Both rates are in semitones per second: 1200 at 48000 Hz moves 0.025 a sample.
Glide linear_glide(float rise, float fall) { return Glide{Glide::Linear{rise, fall}}; }

TEST(PitchDeliveryTest, NewDeliveryByPlayMode) {
  const PitchDelivery poly = new_pitch_delivery(kPitchDeliveryRate, PlayMode{});
  EXPECT_FALSE(poly.glide.has_value());
  EXPECT_EQ(poly.reference_hz, 440.0);
  EXPECT_EQ(poly.transpose, 0.0);
  EXPECT_EQ(poly.note, 69.0);
  // A NaN pattern that no finite base or offset can have, so the first delivery cannot be taken
  // for a repeat. It is compared as bits because NaN is unequal to itself.
  EXPECT_EQ(base::bits_of(poly.cached_base), ~std::uint64_t{0});
  EXPECT_EQ(base::bits_of(poly.cached_offset), ~std::uint64_t{0});
  EXPECT_EQ(poly.last_hz, 0.0);

  const PitchDelivery mono =
      new_pitch_delivery(kPitchDeliveryRate, mono_play(linear_glide(10, 20)));
  ASSERT_TRUE(mono.glide.has_value());
  EXPECT_EQ(mono.glide->follower.mode, SlewMode::Linear);
  EXPECT_EQ(mono.glide->follower.rise_coefficient, 10.0 / 48000.0);
  EXPECT_TRUE(mono.glide->settled);
  EXPECT_FALSE(mono.glide->has_note);
  EXPECT_EQ(mono.glide->base_hz, 440.0);

  // An invalid glide falls back to the default options with glide off.
  MonoConfig odd = default_mono_config();
  odd.priority = NotePriority::HighestKey;
  // A rise of 0 makes the glide invalid. The whole configuration is then replaced, so the
  // HighestKey priority is lost with it.
  odd.glide = Glide{Glide::Exponential{0.0f, 10.0f}};
  const PitchDelivery fallback =
      new_pitch_delivery(kPitchDeliveryRate, PlayMode{PlayMode::Monophonic{odd}});
  ASSERT_TRUE(fallback.glide.has_value());
  EXPECT_EQ(fallback.glide->config, default_mono_config());
  EXPECT_EQ(fallback.glide->follower.rise, 24.0f);
  EXPECT_EQ(fallback.glide->follower.fall, 36.0f);
}

TEST(PitchDeliveryTest, NoteInputsAreSanitised) {
  struct Case {
    const char* name;
    int key;
    double reference;
    double transpose;
    int expected_key;
    double expected_reference;
    double expected_transpose;
  };
  // A reference that is out of range or NaN is replaced by 440, not moved to the nearest limit,
  // while a finite transposition is held to 96 semitones either way.
  const Case cases[] = {
      {"plain", 60, 261.625, 0.5, 60, 261.625, 0.5},
      {"zero reference", 60, 0.0, 0.0, 60, 440.0, 0.0},
      {"NaN reference", 60, kPitchDeliveryNaN, 0.0, 60, 440.0, 0.0},
      {"reference too high", 60, 2000000.0, 0.0, 60, 440.0, 0.0},
      {"lowest reference", 60, 0.000001, 0.0, 60, 0.000001, 0.0},
      {"transpose above", 60, 440.0, 120.0, 60, 440.0, 96.0},
      {"transpose below", 60, 440.0, -100.0, 60, 440.0, -96.0},
      {"NaN transpose", 60, 440.0, kPitchDeliveryNaN, 60, 440.0, 0.0},
      {"key beyond 127", 200, 440.0, 0.0, 127, 440.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PitchDelivery delivery = new_pitch_delivery(kPitchDeliveryRate, PlayMode{});
    EXPECT_EQ(precise_pitch_for_note(delivery, static_cast<std::uint8_t>(c.key), c.reference,
                                     c.transpose, false),
              c.expected_key);
    EXPECT_EQ(delivery.reference_hz, c.expected_reference);
    EXPECT_EQ(delivery.transpose, c.expected_transpose);
    EXPECT_EQ(delivery.note, c.expected_key + c.expected_transpose);
  }
}

TEST(PitchDeliveryTest, HeldNoteAddsDetuneBendAndMaster) {
  struct Case {
    double transpose;
    double bend;
    double master;
    double semitones;
  };
  // Each non-finite input counts as 0 on its own, so the others still apply: -7 with a NaN bend
  // and a master of 1 gives -6.
  const Case cases[] = {
      {0, 0, 0, 0},
      {12, 0, 0, 12},
      {0.5, -2.0, 0.25, -1.25},
      {-7, kPitchDeliveryNaN, 1.0, -6},
      {0, std::numeric_limits<double>::infinity(), kPitchDeliveryNaN, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.semitones);
    PitchDelivery delivery = new_pitch_delivery(kPitchDeliveryRate, PlayMode{});
    precise_pitch_for_note(delivery, 69, 440.0, c.transpose, false);
    EXPECT_NEAR(deliver_precise_pitch(delivery, c.bend, c.master), reference_hz(440, c.semitones),
                1e-12);
  }
}

TEST(PitchDeliveryTest, UnchangedInputsReturnTheCachedFrequency) {
  PitchDelivery delivery = new_pitch_delivery(kPitchDeliveryRate, PlayMode{});
  precise_pitch_for_note(delivery, 69, 440.0, 0.0, false);
  EXPECT_EQ(deliver_precise_pitch(delivery, 1.0, 0.0), reference_hz(440, 1));
  // A planted result proves the second delivery did not recompute.
  delivery.last_hz = 1.5;
  EXPECT_EQ(deliver_precise_pitch(delivery, 1.0, 0.0), 1.5);
  EXPECT_EQ(deliver_precise_pitch(delivery, 0.0, 0.0), 440.0);
  // The NaN is replaced before the comparison with the cache, so it matches the 0 delivered last.
  delivery.last_hz = 1.5;
  EXPECT_EQ(deliver_precise_pitch(delivery, kPitchDeliveryNaN, 0.0), 1.5);  // NaN counts as 0
}

// The inline delivery is the delivery, step by step, with and without
// glide: held, bent (by non-finite amounts too), detuned and retuned.
TEST(PitchDeliveryTest, InlineDeliveryIsTheDelivery) {
  // 12 semitones per second move 0.00025 a sample, so a glide begun at step 30 still runs at the
  // last step.
  const PlayMode modes[] = {PlayMode{}, mono_play(linear_glide(12, 12), GlideApplication::Always)};
  // Repeated values can hit the cache, -0 differs from 0 only in its bits, and 1e-300 is an offset
  // too small to change the frequency.
  const double bends[] = {0.0,
                          0.0,
                          1.0,
                          1.0,
                          kPitchDeliveryNaN,
                          -0.0,
                          0.25,
                          1e-300,
                          -2.0,
                          2.0,
                          std::numeric_limits<double>::infinity(),
                          0.0};
  for (const PlayMode& mode : modes) {
    PitchDelivery inline_form = new_pitch_delivery(kPitchDeliveryRate, mode);
    precise_pitch_for_note(inline_form, 69, 440.0, 0.0, false);
    PitchDelivery called = inline_form;
    for (std::size_t step = 0; step < 60; ++step) {
      if (step == 30) {
        precise_pitch_for_note(inline_form, 72, 523.25, 0.125, true);
        precise_pitch_for_note(called, 72, 523.25, 0.125, true);
      }
      const double bend = bends[step % std::size(bends)];
      // Twelve bends against a master that returns every 7 steps would repeat a pairing only after
      // 84 steps, more than are run.
      const double master = step % 7 == 3 ? 0.5 : 0.0;
      SCOPED_TRACE(step);
      EXPECT_EQ(
          std::bit_cast<std::uint64_t>(deliver_precise_pitch_inline(inline_form, bend, master)),
          std::bit_cast<std::uint64_t>(deliver_precise_pitch(called, bend, master)));
      // A difference in the cache keys might show only at a later delivery, so they are compared
      // at each step.
      EXPECT_EQ(std::bit_cast<std::uint64_t>(inline_form.cached_offset),
                std::bit_cast<std::uint64_t>(called.cached_offset));
      EXPECT_EQ(std::bit_cast<std::uint64_t>(inline_form.cached_base),
                std::bit_cast<std::uint64_t>(called.cached_base));
    }
  }
}

TEST(PitchDeliveryTest, FrequencyIsClampedToTheAudibleModelRange) {
  PitchDelivery delivery = new_pitch_delivery(kPitchDeliveryRate, PlayMode{});
  // 900000 Hz is a valid reference by itself; an octave up makes 1.8 MHz, held to 1 MHz.
  precise_pitch_for_note(delivery, 127, 900000.0, 12.0, false);
  EXPECT_EQ(deliver_precise_pitch(delivery, 0.0, 0.0), 1000000.0);
  precise_pitch_for_note(delivery, 0, 0.000001, -96.0, false);
  // -96 and -48 add up to 12 octaves below a reference that is already the lowest, so the floor is
  // returned.
  EXPECT_EQ(deliver_precise_pitch(delivery, -48.0, 0.0), 0.000001);
}

TEST(PitchDeliveryTest, FirstNoteNeverGlides) {
  PitchDelivery delivery = new_pitch_delivery(
      kPitchDeliveryRate, mono_play(linear_glide(12, 12), GlideApplication::Always));
  // Always and an overlapping note both ask for a glide, but there is no earlier pitch to start
  // from.
  precise_pitch_for_note(delivery, 81, 880.0, 0.0, true);
  EXPECT_TRUE(delivery.glide->settled);
  EXPECT_EQ(deliver_precise_pitch(delivery, 0.0, 0.0), 880.0);
}

TEST(PitchDeliveryTest, OverlappingNoteGlidesToSettlement) {
  // 1200 semitones per second at 48000 Hz: 0.025 per sample, an octave in
  // 480 samples.
  PitchDelivery delivery =
      new_pitch_delivery(kPitchDeliveryRate, mono_play(linear_glide(1200, 1200)));
  precise_pitch_for_note(delivery, 69, 440.0, 0.0, false);
  EXPECT_EQ(deliver_precise_pitch(delivery, 0.0, 0.0), 440.0);

  precise_pitch_for_note(delivery, 81, 880.0, 0.0, true);
  const GlideTopology& glide = *delivery.glide;
  EXPECT_EQ(glide.target_offset, 12.0);  // exact through the log1p form
  // While gliding, the frequency is built from the old pitch plus a growing offset, so the base
  // stays at 440 until the note settles.
  EXPECT_EQ(glide.base_hz, 440.0);
  EXPECT_FALSE(glide.settled);
  // Each pass is one sample: at n = 240 the offset is 6 semitones, about 622.25 Hz.
  for (int n = 1; n < 480; ++n) {
    const double hz = deliver_precise_pitch(delivery, 0.0, 0.0);
    ASSERT_FALSE(glide.settled) << n;
    ASSERT_NEAR(hz, reference_hz(440, n * 0.025L), 1e-10) << n;
  }
  // The 480th delivery has to land exactly on 880, although repeated additions of 0.025 carry
  // rounding errors.
  EXPECT_EQ(deliver_precise_pitch(delivery, 0.0, 0.0), 880.0);
  EXPECT_TRUE(glide.settled);
  EXPECT_EQ(glide.current_offset, 12.0);
  // Settled, the note plays from its own reference.
  EXPECT_EQ(deliver_precise_pitch(delivery, 0.0, 0.0), 880.0);
  EXPECT_NEAR(deliver_precise_pitch(delivery, 2.0, 0.0), reference_hz(880, 2), 1e-12);
}

TEST(PitchDeliveryTest, BendAndMasterRideOnTheGlide) {
  PitchDelivery delivery =
      new_pitch_delivery(kPitchDeliveryRate, mono_play(linear_glide(1200, 1200)));
  precise_pitch_for_note(delivery, 69, 440.0, 0.0, false);
  precise_pitch_for_note(delivery, 81, 880.0, 0.0, true);
  // The first glide step of 0.025, a bend of 1 and a master of -0.5 add up to 0.525 semitones
  // above 440.
  EXPECT_NEAR(deliver_precise_pitch(delivery, 1.0, -0.5), reference_hz(440, 0.025L + 0.5L), 1e-10);
}

TEST(PitchDeliveryTest, GlideApplicationDecidesWhichNotesGlide) {
  struct Case {
    const char* name;
    Glide glide;
    GlideApplication application;
    bool overlapping;
    bool glides;
  };
  const Case cases[] = {
      {"overlap only, overlapping", linear_glide(1200, 1200), GlideApplication::OverlapOnly, true,
       true},
      {"overlap only, detached", linear_glide(1200, 1200), GlideApplication::OverlapOnly, false,
       false},
      {"always, detached", linear_glide(1200, 1200), GlideApplication::Always, false, true},
      {"glide off", Glide{Glide::Off{}}, GlideApplication::Always, true, false},
      {"exponential, overlapping", Glide{Glide::Exponential{10, 10}}, GlideApplication::OverlapOnly,
       true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PitchDelivery delivery =
        new_pitch_delivery(kPitchDeliveryRate, mono_play(c.glide, c.application));
    precise_pitch_for_note(delivery, 69, 440.0, 0.0, false);
    deliver_precise_pitch(delivery, 0.0, 0.0);
    precise_pitch_for_note(delivery, 81, 880.0, 0.0, c.overlapping);
    // A single delivery decides: a gliding note has covered about 0.025 of its 12 semitones,
    // linear or exponential, while one that does not glide is at 880 already.
    const double hz = deliver_precise_pitch(delivery, 0.0, 0.0);
    if (c.glides) {
      EXPECT_GT(hz, 440.0);
      EXPECT_LT(hz, 880.0);
    } else {
      EXPECT_EQ(hz, 880.0);
    }
  }
}

TEST(PitchDeliveryTest, TargetOffsetsBeyondAnOctave) {
  struct Case {
    double from;
    double to;
    double offset;
  };
  // Three octaves are a ratio of 8 and 36 semitones. The equal pair has offset 0 and is settled at
  // once, as there is nothing to glide through.
  const Case cases[] = {{440, 3520, 36}, {440, 55, -36}, {440, 220, -12}, {440, 440, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    PitchDelivery delivery =
        new_pitch_delivery(kPitchDeliveryRate, mono_play(linear_glide(100, 100)));
    precise_pitch_for_note(delivery, 69, c.from, 0.0, false);
    precise_pitch_for_note(delivery, 70, c.to, 0.0, true);
    EXPECT_EQ(delivery.glide->target_offset, c.offset);
    EXPECT_EQ(delivery.glide->settled, c.offset == 0.0);
  }
}

TEST(PitchDeliveryTest, NoteDuringAGlideStartsFromThePitchNowSounding) {
  PitchDelivery delivery =
      new_pitch_delivery(kPitchDeliveryRate, mono_play(linear_glide(1200, 1200)));
  precise_pitch_for_note(delivery, 69, 440.0, 0.0, false);
  precise_pitch_for_note(delivery, 81, 880.0, 0.0, true);
  for (int n = 0; n < 240; ++n) deliver_precise_pitch(delivery, 0.0, 0.0);
  // Taken before the next note replaces base and offset. After 240 samples it is 6 semitones above
  // 440, about 622.25 Hz, so 220 Hz lies 18 semitones below.
  const double sounding = delivery.glide->base_hz * std::exp2(delivery.glide->current_offset / 12);
  precise_pitch_for_note(delivery, 57, 220.0, 0.0, true);
  EXPECT_EQ(delivery.glide->base_hz, sounding);
  EXPECT_NEAR(delivery.glide->target_offset, 12.0 * std::log2(220.0 / sounding), 1e-12);
}

TEST(PitchDeliveryTest, SetMonoRetunesTheGlide) {
  PitchDelivery poly = new_pitch_delivery(kPitchDeliveryRate, PlayMode{});
  // Without a glide part there is nothing to retune, and the call reports this with false.
  EXPECT_FALSE(pitch_delivery_set_mono(poly, default_mono_config()));

  PitchDelivery mono = new_pitch_delivery(kPitchDeliveryRate, mono_play(Glide{Glide::Off{}}));
  MonoConfig invalid = default_mono_config();
  invalid.glide = linear_glide(-1, 10);
  EXPECT_FALSE(pitch_delivery_set_mono(mono, invalid));
  EXPECT_EQ(mono.glide->config, default_mono_config());

  MonoConfig exponential = default_mono_config();
  exponential.glide = Glide{Glide::Exponential{50, 70}};
  EXPECT_TRUE(pitch_delivery_set_mono(mono, exponential));
  EXPECT_EQ(mono.glide->config, exponential);
  EXPECT_EQ(mono.glide->follower.mode, SlewMode::Exponential);
  // The 50 is in milliseconds, 2400 samples at 48000 Hz, so the coefficient is 1 - e^(-1/2400),
  // about 0.000417; expm1 avoids the cancellation of 1 - exp.
  EXPECT_EQ(mono.glide->follower.rise_coefficient, -std::expm1(-1000.0 / (50.0 * 48000.0)));
}

TEST(PitchDeliveryTest, CheckpointCopyNeedsTheSameTopology) {
  PitchDelivery source =
      new_pitch_delivery(kPitchDeliveryRate, mono_play(linear_glide(1200, 1200)));
  precise_pitch_for_note(source, 69, 440.0, 0.0, false);
  precise_pitch_for_note(source, 81, 880.0, 0.0, true);
  deliver_precise_pitch(source, 0.5, 0.0);

  // Glide is off here, yet the topology matches, since a monophonic delivery holds a glide part in
  // either case. The copy has to bring the source's rates too, or the twin could not go on
  // gliding.
  PitchDelivery twin = new_pitch_delivery(kPitchDeliveryRate, mono_play(Glide{Glide::Off{}}));
  pitch_delivery_copy_from(twin, source);
  // The twin continues exactly where the source is.
  EXPECT_EQ(deliver_precise_pitch(twin, 0.5, 0.0), deliver_precise_pitch(source, 0.5, 0.0));
  EXPECT_EQ(twin.glide->current_offset, source.glide->current_offset);

  PitchDelivery poly = new_pitch_delivery(kPitchDeliveryRate, PlayMode{});
  const char* text =
      "internal error: entered unreachable code: one pitch topology owns the cold checkpoint shape";
  EXPECT_THAT([&] { pitch_delivery_copy_from(poly, source); },
              veltrane::test::ThrowsInternalError(text));
  // Refused in both directions: a polyphonic delivery has no glide part to receive one or to give.
  EXPECT_THAT([&] { pitch_delivery_copy_from(twin, poly); },
              veltrane::test::ThrowsInternalError(text));
}

TEST(PitchDeliveryTest, PerSampleDeliveryAllocatesNothing) {
  PitchDelivery delivery = new_pitch_delivery(kPitchDeliveryRate, mono_play(linear_glide(12, 12)));
  veltrane::test::AllocationCounter counter;
  precise_pitch_for_note(delivery, 69, 440.0, 0.0, false);
  precise_pitch_for_note(delivery, 81, 880.0, 0.0, true);
  // The bend changes on each pass and the glide needs 48000 samples for the octave, so each
  // delivery converts anew and none is served from the cache.
  for (int n = 0; n < 512; ++n) deliver_precise_pitch(delivery, n * 0.001, 0.0);
  EXPECT_TRUE(counter.untouched());
}

}  // namespace
}  // namespace veltrane::synth
