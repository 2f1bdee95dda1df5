/*
 * Checks the eight-tap pattern delay for timing, crossfades, panning, silence and agreement
 * between its frame and block paths. PatternValues holds the flat settings array, make_pattern
 * turns it into a unit, and pattern_delay_process or pattern_delay_process_block then advances
 * that unit with the tempo passed on each call. Timing is read from impulses, or from a ramp whose
 * output reveals the read position. The path comparisons feed identical input to two units, change
 * settings on the same frame, and compare bits, including what is left in the lines.
 */
#include "core/fx/units/delay/pattern_delay.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/cpu/cpu_features.hpp"
#include "tests/support/internal_error_matcher.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::fx {
namespace {

// A plain pattern: every tap silent, no feedback, wet filters, ducking or
// trim, full wet.
struct PatternValues {
  // 14 shared settings come first, then three slots for each of eight taps: 14 + 3 * 8 = 38.
  std::array<double, kPatternDelayValueCount> v = {1, 250, 0, 0, 2, 0, 0, 0, 0, 0, 0, 190, 1, 0,
                                                   // time factor, level, pan for taps A to H
                                                   0.5, 0, 0, 0.75, 0, 0, 1, 0, 0, 1.5, 0, 0, 2, 0,
                                                   0, 2.5, 0, 0, 3, 0, 0, 4, 0, 0};
  PatternValues& set(std::size_t slot, double value) {
    v[slot] = value;
    return *this;
  }
  // Sets level and pan but leaves the time factor alone. Tap H is k = 7, so its level is slot 14 +
  // 21 + 1 = 36 and its pan slot 37.
  PatternValues& tap(std::size_t k, double level, double pan = 0) {
    v[14 + 3 * k + 1] = level;
    v[14 + 3 * k + 2] = pan;
    return *this;
  }
};

// Slot numbers in the flat array. Tests write the remaining slots as plain numbers, so moving a
// slot means searching for both forms.
constexpr std::size_t kMixSlot = 0, kBaseSlot = 1, kDivisionSlot = 2, kFeedbackSlot = 3,
                      kFeedbackTapSlot = 4, kWetLowSlot = 8;

PatternDelay make_pattern(const PatternValues& values, double rate = 48000) {
  auto layout = pattern_delay_layout(rate);
  EXPECT_TRUE(layout.has_value());
  return pattern_delay_new(*layout, values.v);
}

TEST(PatternDelay, TapTimesFollowTheDivisionAndTempo) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double division, tempo, expected_ms;
  };
  // At 120 a beat is 500 ms: division 4 is half a beat, 2 three quarters, 3 two thirds and 7 a
  // quarter. Division 0 takes the base time and ignores the tempo. A zero, negative or NaN tempo
  // counts as 120. One beat at 30 would be 2000 ms, but the result is limited to 1500. Division
  // 6.4 acts as a whole step, a third of a beat.
  const Case cases[] = {{4, 120, 250},        {7, 300, 50},         {1, 30, 1500}, {4, 0, 250},
                        {4, -5, 250},         {4, nan, 250},        {0, 60, 360},  {2, 120, 375},
                        {3, 120, 1000.0 / 3}, {6.4, 120, 500.0 / 3}};
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(pattern_base_time_ms(360, c.division, c.tempo), c.expected_ms)
        << c.division << " at " << c.tempo;
  }
  // A NaN base time falls back to 360 ms, and one that is too short is raised to 20 ms.
  EXPECT_EQ(pattern_base_time_ms(nan, 0, 120), 360);
  EXPECT_EQ(pattern_base_time_ms(5, 0, 120), 20);

  // An impulse comes out of tap A alone at half the base time and of tap H
  // alone at four times it, exactly.
  struct Impulse {
    std::size_t tap;
    double division, tempo;
    int frame;
  };
  // Division 4 at 120 gives 250 ms: tap A at 125 ms is frame 6000, tap H at 1000 ms frame 48000.
  // The last case is the longest reach, 4 * 1500 ms = 288000 frames.
  const Impulse impulses[] = {
      {0, 4, 120, 6000}, {7, 4, 120, 48000}, {0, 7, 300, 1200}, {7, 1, 30, 288000}};
  for (const Impulse& c : impulses) {
    PatternDelay unit = make_pattern(PatternValues{}.set(kDivisionSlot, c.division).tap(c.tap, 1));
    int first = -1;
    // Every frame up to the expected one is checked, so an early output is caught as the first
    // arrival, and a missing one leaves -1.
    for (int n = 0; n <= c.frame; ++n) {
      const auto out = pattern_delay_process(unit, n == 0 ? 1.0f : 0.0f, 0, c.tempo);
      if (first < 0 && out[0] != 0) {
        first = n;
        EXPECT_EQ(out[0], 1.0f);
      }
    }
    EXPECT_EQ(first, c.frame) << "tap " << c.tap << " division " << c.division;
  }
}

TEST(PatternDelay, SoftLimitAboveOne) {
  // Up to 1 the value passes unchanged; above it the size becomes 2 - 1 / |x|, with the sign kept.
  // 2 gives 1.5, and huge input approaches 2. Both parts give 1 at 1, so there is no jump where
  // they meet.
  const std::array<std::array<float, 2>, 6> cases = {{{3.0f, 2.0f - 1.0f / 3.0f},
                                                      {-3.0f, -(2.0f - 1.0f / 3.0f)},
                                                      {1.0f, 1.0f},
                                                      {0.5f, 0.5f},
                                                      {2.0f, 1.5f},
                                                      {1e30f, 2.0f}}};
  for (const auto& [in, out] : cases) EXPECT_FLOAT_EQ(pattern_soft_limit(in), out) << in;
  EXPECT_NEAR(pattern_soft_limit(3.0f), 1.667f, 1e-3f);
}

// A ramp input shows the read position of tap A: out = n - delay.
TEST(PatternDelay, DivisionChangesCrossfadeOneAfterTheOther) {
  PatternValues values = PatternValues{}.set(kDivisionSlot, 1).tap(0, 1);
  PatternDelay unit = make_pattern(values);
  // Gets the same settings changes as the ramp unit but a constant input, so crossfade weights
  // that do not sum to 1 would show as a change of level.
  PatternDelay steady = make_pattern(values);
  int n = 0;
  const auto read_delay = [&] {
    const float out = pattern_delay_process(unit, static_cast<float>(n), 0, 120)[0];
    const float level = pattern_delay_process(steady, 0.5f, 0.5f, 120)[0];
    // Tap A starts 12000 frames back, so before that the constant input has not yet reached the
    // output.
    if (n > 12000) {
      EXPECT_EQ(level, 0.5f) << n;  // a steady input never dips
    }
    ++n;
    // n has already moved on, so n - 1 is the frame just processed. Subtracting the ramp value
    // that came out leaves the delay in frames.
    return static_cast<double>(n - 1) - out;
  };
  while (n < 13000) read_delay();
  const auto change = [&](double division) {
    values.set(kDivisionSlot, division);
    pattern_delay_set_parameters(unit, values.v);
    pattern_delay_set_parameters(steady, values.v);
  };
  // Division 1 at 120 is 500 ms, so tap A reads 12000 frames back; division 4 halves that to 6000.
  change(4);
  // 1152 frames are 24 ms at 48 kHz. The weight rises smoothly from 0 to 1; half way, u = 0.5
  // gives weight 0.5 and an apparent delay of 9000.
  for (int k = 0; k < 1152; ++k) {
    if (k == 100) change(7);  // waits for the running crossfade
    const float u = static_cast<float>(k) / 1152.0f;
    const double weight = (3.0f - 2.0f * u) * u * u;
    ASSERT_NEAR(read_delay(), 12000 - 6000 * weight, 0.02) << k;
  }
  // This read is the first frame of the waiting crossfade, still at weight 0. The 1151 reads after
  // it finish that fade, and the next one is entirely at 3000.
  EXPECT_NEAR(read_delay(), 6000, 0.02);
  for (int k = 1; k < 1152; ++k) read_delay();
  EXPECT_NEAR(read_delay(), 3000, 0.02);
}

// Tap A sounds at half the base time; the fed-back tap decides when its
// repeats come.
TEST(PatternDelay, FeedbackTapSetsTheRepeatTime) {
  struct Case {
    double tap;
    int repeat;
  };
  // The base time is 12000 frames. A repeat arrives after the fed-back tap's time plus tap A's
  // 6000: tap C gives 12000 + 6000, tap H 48000 + 6000 and tap A 6000 + 6000.
  for (const Case& c : {Case{2, 18000}, Case{7, 54000}, Case{0, 12000}}) {
    PatternDelay unit = make_pattern(PatternValues{}
                                         .set(kFeedbackSlot, 0.5)
                                         .set(kFeedbackTapSlot, c.tap)
                                         .set(kBaseSlot, 250)
                                         .tap(0, 1));
    std::vector<int> arrivals;
    for (int n = 0; n <= c.repeat; ++n) {
      const float out = pattern_delay_process(unit, n == 0 ? 1.0f : 0.0f, 0, 120)[0];
      if (out != 0) arrivals.push_back(n);
      if (n == c.repeat) {
        // The 0.5 is exact because the feedback filters are off and the soft limit leaves values
        // up to 1 unchanged.
        EXPECT_EQ(out, 0.5f) << c.tap;
      }
    }
    ASSERT_EQ(arrivals.size(), 2u) << c.tap;
    EXPECT_EQ(arrivals[0], 6000);
    EXPECT_EQ(arrivals[1], c.repeat);
  }
  // Switching the fed-back tap crossfades between the two reads.
  PatternValues values = PatternValues{}.set(kFeedbackTapSlot, 2).tap(0, 1);
  PatternDelay unit = make_pattern(values);
  // The unit runs a frame with the old tap first, so the change that follows is a crossfade and
  // not a starting value.
  pattern_delay_process(unit, 0, 0, 120);
  pattern_delay_set_parameters(unit, values.set(kFeedbackTapSlot, 7).v);
  pattern_delay_process(unit, 0, 0, 120);
  EXPECT_EQ(unit.feedback_tap.old_value, 2);
  EXPECT_EQ(unit.feedback_tap.new_value, 7);
  // One frame of the 1152-frame fade has been taken.
  EXPECT_EQ(unit.feedback_tap.counter, 1u);
  EXPECT_EQ(unit.feedback_tap.length, 1152u);
}

TEST(PatternDelay, PansAndLevels) {
  struct Case {
    double pan;
    float left, right;
  };
  // A left-only impulse: pan 0 keeps the image, -1 sums to mono on the left,
  // +1 on the right.
  const float mono = 0.70710677f;
  for (const Case& c : {Case{0, 1, 0}, Case{-1, mono, 0}, Case{1, 0, mono}}) {
    PatternDelay unit = make_pattern(PatternValues{}.tap(0, 1, c.pan));
    // Runs frames 0 to 5999, so the call after the loop is frame 6000, where tap A delivers the
    // impulse.
    for (int n = 0; n < 6000; ++n) pattern_delay_process(unit, n == 0 ? 1.0f : 0.0f, 0, 120);
    const auto out = pattern_delay_process(unit, 0, 0, 120);
    EXPECT_FLOAT_EQ(out[0], c.left) << c.pan;
    EXPECT_FLOAT_EQ(out[1], c.right) << c.pan;
  }
  // Mix 0 passes the input bit for bit while the lines fill; all levels 0
  // leave no wet signal.
  PatternDelay dry =
      make_pattern(PatternValues{}.set(kMixSlot, 0).set(kFeedbackSlot, 0.9).tap(0, 1));
  PatternDelay silent_taps = make_pattern(PatternValues{}.set(kFeedbackSlot, 0.9));
  for (int n = 0; n < 20000; ++n) {
    // At n = 0 the sine is 0 and the input is the bare subnormal 1e-39, which a dry path that
    // flushed subnormals would lose.
    const float in = static_cast<float>(std::sin(n * 0.01)) * 0.3f + 1e-39f;
    const auto out = pattern_delay_process(dry, in, -in, 120);
    ASSERT_EQ(out[0], in);
    ASSERT_EQ(out[1], -in);
    ASSERT_EQ(pattern_delay_process(silent_taps, in, -in, 120)[0], 0.0f);
  }
  // Both lines have filled, so the exact dry output and the silent wet output do not come from a
  // unit that skipped its work.
  EXPECT_NE(dry.left.non_zero, 0u);
  EXPECT_NE(silent_taps.left.non_zero, 0u);
}

TEST(PatternDelay, CachedSettingsApplyAtTheNextControlStepAndGlide) {
  PatternValues values = PatternValues{}.tap(0, 1);
  PatternDelay unit = make_pattern(values);
  EXPECT_EQ(unit.trim_gain, 1.0f);
  // The unit must already be running, so that the new cut glides in.
  for (int n = 0; n < 100; ++n) pattern_delay_process(unit, 0.1f, 0.1f, 120);
  EXPECT_EQ(unit.wet.filters.low_cut.amount_target, 0);
  pattern_delay_set_parameters(unit, values.set(kWetLowSlot, 200).v);
  int applied_after = -1;
  // Searching 48 frames, twice the allowed wait, lets a late change fail on the bound of 24 and
  // not only as missing.
  for (int n = 0; n < 48 && applied_after < 0; ++n) {
    pattern_delay_process(unit, 0.1f, 0.1f, 120);
    if (unit.wet.filters.low_cut.amount_target == 1) applied_after = n;
  }
  EXPECT_GE(applied_after, 0);
  EXPECT_LT(applied_after, 24);
  // The amount has already begun to move on the frame that set its target, but is still far from
  // 1.
  EXPECT_GT(unit.wet.filters.low_cut.amount, 0.0);
  EXPECT_LT(unit.wet.filters.low_cut.amount, 0.5);  // gliding over 12 ms
}

TEST(PatternDelay, QuiescentAfterItsTailAndAfterReset) {
  // The kind's defaults.
  const std::array<double, kPatternDelayValueCount> defaults = {
      0.3,  360, 0,    0.28, 2,    0.25, 90,   6600, 70,    0, 3,   190,  1,
      -1.5, 0.5, 0.84, -0.6, 0.75, 0.39, 0.65, 1,    0.53,  0, 1.5, 0.26, 0.8,
      2,    0,   -0.7, 2.5,  0,    0.65, 3,    0,    -0.45, 4, 0,   0.35};
  auto layout = pattern_delay_layout(48000);
  PatternDelay unit = pattern_delay_new(*layout, defaults);
  EXPECT_TRUE(pattern_delay_is_silent(unit));
  for (int n = 0; n < 2000; ++n) pattern_delay_process(unit, 0.5f, -0.3f, 120);
  EXPECT_FALSE(pattern_delay_is_silent(unit));
  int frames = 0;
  // The cap keeps a tail that never decays from hanging the test; the check after the loop then
  // fails.
  while (!pattern_delay_is_silent(unit) && frames < 20000000) {
    pattern_delay_process(unit, 0, 0, 120);
    ++frames;
  }
  EXPECT_TRUE(pattern_delay_is_silent(unit));
  // The filter states must be exactly zero, because a leftover value too small to hear would still
  // be state that the next sound starts from.
  EXPECT_EQ(unit.feedback_filters.high_cut.state_left, 0.0);
  EXPECT_EQ(unit.wet.filters.low_cut.state_right, 0.0);

  // Fills the unit again, so that the reset below has lines, filters and an envelope to clear.
  for (int n = 0; n < 2000; ++n) pattern_delay_process(unit, 0.5f, -0.3f, 120);
  {
    test::RealTimeScope real_time;
    PatternDelay& u = unit;
    // A std::array copy lives on the stack, so changing settings here does not allocate.
    std::array<double, kPatternDelayValueCount> changed = defaults;
    changed[kDivisionSlot] = 4;
    changed[kWetLowSlot] = 300;
    pattern_delay_set_parameters(u, changed);
    // The new division, the tempo of 90 and the moved cut let crossfades and filter glides run
    // inside the checked section too.
    for (int n = 0; n < 256; ++n) pattern_delay_process(u, 0.5f, -0.3f, 90);
    pattern_delay_reset(u);
    EXPECT_TRUE(pattern_delay_is_silent(u));
  }
  EXPECT_FALSE(unit.running);
  // NaN compares unequal to every value, so the cleared cache cannot match the settings that come
  // next.
  EXPECT_TRUE(std::isnan(unit.cache[0]));
  EXPECT_EQ(unit.envelope, 0.0f);
}

TEST(PatternDelay, BlocksGiveTheFramesBitsWithEachFilterOnOrOff) {
  // Feedback low and high cut, wet low and high cut, width, feedback; half
  // way through one cut moves, so its filter glides and then rests again.
  // Each case at each vector level the processor has; the odd cases' input
  // also holds subnormals, signed zeros and loud samples, and near its end
  // infinities and NaNs.
  struct Case {
    std::array<double, 6> settings;
    // Slot number of the cut that changes half way, between 6 and 9.
    std::size_t moved;
  };
  constexpr std::size_t kFeedbackLowSlot = 6;
  const std::array<Case, 6> cases{{
      {{90, 6600, 70, 0, 1, 0.5}, 8},
      {{90, 6600, 70, 9000, 1.6, 0.5}, 9},
      {{0, 0, 0, 0, 1, 0.9}, 6},
      {{0, 5000, 0, 3000, 0, 0.94}, 7},
      {{300, 0, 120, 0, 0.4, 0.7}, 9},
      {{40, 12000, 0, 0, 2, 0.3}, 8},
  }};
  // The sizes repeat in turn, so block borders fall on differing frames and single-frame blocks
  // occur beside long ones.
  const std::array<std::size_t, 6> sizes{1, 7, 64, 33, 256, 2};
  // Runs 0 to 5 take the six cases at the scalar level, runs 6 to 11 the same cases at the
  // detected level.
  for (std::size_t run = 0; run < 2 * cases.size(); ++run) {
    const std::size_t n = run % cases.size();
    const cpu::VectorLevel level =
        run < cases.size() ? cpu::VectorLevel::Scalar : cpu::detected_vector_level();
    // The limit ends with this object, so it must outlive the processing of both units below.
    const cpu::ScopedVectorLevelLimit limit(level);
    SCOPED_TRACE(cpu::vector_level_name(level));
    const Case& c = cases[n];
    PatternValues values = PatternValues{}
                               .set(kBaseSlot, 20)
                               .set(kFeedbackSlot, c.settings[5])
                               .set(5, 0.35)
                               .set(kMixSlot, 0.6)
                               .set(10, 6)
                               .set(12, c.settings[4])
                               .tap(0, 0.8, -0.6)
                               .tap(2, 0.5, 0.3)
                               .tap(5, 0.7, 1);
    for (std::size_t k = 0; k < 4; ++k) values.set(kFeedbackLowSlot + k, c.settings[k]);
    PatternDelay blocked = make_pattern(values);
    PatternDelay framed = make_pattern(values);
    constexpr std::size_t kFrames = 6000;
    std::vector<float> block(2 * kFrames);
    std::uint32_t seed = 777 + static_cast<std::uint32_t>(n);
    for (float& x : block) {
      // A fixed generator with wrapping unsigned arithmetic gives the same input on each run. The
      // top 24 bits divided by 2^22, less 2, cover -2 up to but not including 2, so the loud
      // samples also go above 1.
      seed = seed * 1664525u + 1013904223u;
      x = static_cast<float>(seed >> 8) / 4194304.0f - 2.0f;
    }
    if (n % 2 == 1) {
      const float edges[] = {1e-40f, -1e-41f, -0.0f, 0.0f, 40.0f, -25.0f};
      // A step of 37 is odd, so the edge values land alternately on left and right samples.
      for (std::size_t i = 0; i < block.size(); i += 37) block[i] = edges[(i / 37) % 6];
      const float last[] = {std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(),
                            -std::numeric_limits<float>::infinity()};
      // Kept to the last 400 samples, 200 frames: infinities and NaNs that enter the feedback can
      // stay there, and earlier ones would hide the comparison of ordinary values.
      for (std::size_t i = block.size() - 400; i < block.size(); i += 29) {
        block[i] = last[(i / 29) % 3];
      }
    }
    // The block path overwrites its buffer, so the frame path needs this copy of the input.
    const std::vector<float> input = block;
    PatternValues moved = values;
    // Switches the cut the other way: one that is off goes to 500, one that is on goes to 0.
    moved.set(c.moved, values.v[c.moved] == 0 ? 500 : 0);
    for (std::size_t at = 0, m = 0; at < kFrames; ++m) {
      if (at == kFrames / 2) pattern_delay_set_parameters(blocked, moved.v);
      // No block may cross the middle, or the two paths would change settings on different frames.
      // After 2976 frames the next size is 33, but it is cut to 24 to end at 3000.
      const std::size_t end = at < kFrames / 2 ? kFrames / 2 : kFrames;
      const std::size_t count = std::min(sizes[m % sizes.size()], end - at);
      pattern_delay_process_block(blocked, block.data() + 2 * at, count, 120);
      at += count;
    }
    for (std::size_t f = 0; f < kFrames; ++f) {
      if (f == kFrames / 2) pattern_delay_set_parameters(framed, moved.v);
      const auto y = pattern_delay_process(framed, input[2 * f], input[2 * f + 1], 120);
      // Compares bits because NaN never equals itself and -0.0 equals 0.0; a plain comparison
      // would fail on the first and miss the second.
      ASSERT_EQ(std::bit_cast<std::uint32_t>(y[0]), std::bit_cast<std::uint32_t>(block[2 * f]))
          << "case " << n << " frame " << f;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(y[1]), std::bit_cast<std::uint32_t>(block[2 * f + 1]))
          << "case " << n << " frame " << f;
    }
    // Lines may hold NaNs after the odd cases, so they too are compared as bits.
    const auto bits = [](const HistoryLine& line) {
      std::vector<std::uint32_t> out;
      for (const float x : line.items) out.push_back(std::bit_cast<std::uint32_t>(x));
      return out;
    };
    EXPECT_EQ(bits(framed.left), bits(blocked.left)) << n;
    EXPECT_EQ(bits(framed.right), bits(blocked.right)) << n;
    // Equal output alone would not show a filter state that had drifted apart, which would be
    // heard only in later frames.
    for (const auto& [a, b] : {std::pair{&framed.feedback_filters, &blocked.feedback_filters},
                               std::pair{&framed.wet.filters, &blocked.wet.filters}}) {
      for (const auto& [x, y] :
           {std::pair{&a->low_cut, &b->low_cut}, std::pair{&a->high_cut, &b->high_cut}}) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(x->state_left),
                  std::bit_cast<std::uint64_t>(y->state_left))
            << n;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(x->state_right),
                  std::bit_cast<std::uint64_t>(y->state_right))
            << n;
        EXPECT_EQ(x->amount, y->amount) << n;
        EXPECT_EQ(x->amount_target, y->amount_target) << n;
      }
    }
    EXPECT_EQ(framed.wet.running, blocked.wet.running) << n;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(framed.envelope),
              std::bit_cast<std::uint32_t>(blocked.envelope))
        << n;
  }
}

// All eight taps sounding in `values`: blocks at each vector level against
// the frame path.
void every_tap_at_every_vector_level(PatternValues values) {
  // Covers both hard sides, part way positions and the centre as both -0.0 and 0.
  const std::array<double, kPatternTapCount> pans{-1, -0.6, -0.0, 0, 0.25, 1, -0.3, 0.7};
  for (std::size_t k = 0; k < kPatternTapCount; ++k) {
    values.tap(k, 0.2 + 0.1 * static_cast<double>(k), pans[k]);
  }
  // The time factors give fractional reads.
  values.set(14 + 3 * 1, 0.77).set(14 + 3 * 6, 3.31);
  // 9 to 15 leave remainders 1 to 7 after a step of eight; 64 and 256 leave none.
  const std::array<std::size_t, 9> sizes{64, 9, 10, 11, 12, 13, 14, 15, 256};
  constexpr std::size_t kFrames = 8000;
  std::vector<float> input(2 * kFrames);
  std::uint32_t seed = 4242;
  for (float& x : input) {
    seed = seed * 1664525u + 1013904223u;
    x = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
  }
  // The frame path runs once and serves as the reference for all levels, so the levels are also
  // compared with one another.
  PatternDelay framed = make_pattern(values);
  std::vector<float> reference(2 * kFrames);
  for (std::size_t f = 0; f < kFrames; ++f) {
    const auto y = pattern_delay_process(framed, input[2 * f], input[2 * f + 1], 120);
    reference[2 * f] = y[0];
    reference[2 * f + 1] = y[1];
  }
  for (const cpu::VectorLevel level :
       {cpu::VectorLevel::Scalar, cpu::VectorLevel::Sse41, cpu::VectorLevel::Avx,
        cpu::VectorLevel::Avx2, cpu::VectorLevel::Avx512f}) {
    // Skips levels above the detected one. This relies on the enum being ordered from least to
    // most capable.
    if (cpu::detected_vector_level() < level) continue;
    const cpu::ScopedVectorLevelLimit limit(level);
    // A new unit and a new copy of the input for each level, since both are changed by processing.
    PatternDelay blocked = make_pattern(values);
    std::vector<float> block = input;
    for (std::size_t at = 0, m = 0; at < kFrames; ++m) {
      const std::size_t count = std::min(sizes[m % sizes.size()], kFrames - at);
      pattern_delay_process_block(blocked, block.data() + 2 * at, count, 120);
      at += count;
    }
    for (std::size_t i = 0; i < block.size(); ++i) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(reference[i]), std::bit_cast<std::uint32_t>(block[i]))
          << cpu::vector_level_name(level) << " sample " << i;
    }
    // The finite input lets the stored samples be compared by value.
    EXPECT_EQ(framed.left.items, blocked.left.items) << cpu::vector_level_name(level);
    EXPECT_EQ(framed.right.items, blocked.right.items) << cpu::vector_level_name(level);
  }
}

// Every tap sounding, panned hard and part way to either side and centred,
// read over stretches whose lengths leave every remainder of a vector step,
// at each vector level the processor has: the frame path's bits. Once with
// the filters off and the width 1, once with filters and a width.
TEST(PatternDelay, EveryTapAtEveryVectorLevelGivesTheFramesBits) {
  for (const bool filtered : {false, true}) {
    SCOPED_TRACE(filtered ? "filtered" : "plain");
    PatternValues values =
        PatternValues{}.set(kBaseSlot, 30).set(kFeedbackSlot, 0.6).set(5, 0.2).set(kMixSlot, 0.8);
    // Slots 6 and 7 are the feedback cuts and 12 is the width, so this run takes the filters and
    // the width through the block path as well.
    if (filtered) values.set(6, 90).set(7, 6600).set(kWetLowSlot, 70).set(12, 1.4);
    every_tap_at_every_vector_level(values);
  }
}

TEST(PatternDelay, RefusesAnyOtherValueCountAndATapOutsideTheTable) {
  auto layout = pattern_delay_layout(48000);
  // One value short of the 38 that the table needs.
  const std::array<double, 37> short_values{};
  EXPECT_THAT([&] { pattern_delay_new(*layout, short_values); },
              test::ThrowsInternalError("pattern delay descriptor shape"));
  PatternDelay unit = make_pattern(PatternValues{});
  const std::array<CrossfadeStep, kPatternTapCount> taps{};
  // Taps are numbered 0 to 7, so 8 is the first index outside the table.
  EXPECT_THAT([&] { pattern_feedback_tap_read(taps, unit.left, 8); },
              test::ThrowsInternalError("pattern delay feedback tap outside the tap table"));
}

}  // namespace
}  // namespace veltrane::fx
