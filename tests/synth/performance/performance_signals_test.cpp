/*
 * Checks how a voice smooths and sums its four performance signals. Writers such as
 * modular_voice_set_expression and performance_signals_note_start move targets or snap values, and
 * a read advances the one-pole smoothers by one step and adds the channel, note and note-channel
 * parts, so results depend on how many reads came before. Channel expression is held twice: narrow
 * reads use single-precision smoothers until a note carries expression, and wide reads use
 * double-precision sources. The closing tests run two copies of a state side by side and compare
 * them bit by bit, which works only while both get the same writes in the same order.
 */
#include "core/synth/performance/performance_signals.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "tests/support/allocation_counter.hpp"
#include "tests/support/internal_error_matcher.hpp"

namespace veltrane::synth {
namespace {

constexpr float kPerformanceSignalsNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kPerformanceSignalsInf = std::numeric_limits<float>::infinity();

// 1 - e^(-1 / (0.005 * rate)) in long double: the 5 ms one-pole coefficient.
long double expression_coefficient(long double rate) {
  // At 48000 Hz the exponent is -1/240, as 5 ms lasts 240 samples, and the coefficient comes to
  // about 0.004158.
  return 1.0L - std::exp(-1.0L / (0.005L * rate));
}

TEST(SignalSmootherTest, CoefficientsMatchTheTimeConstant) {
  struct Case {
    float rate;
    double wide;
    float narrow;
  };
  const Case cases[] = {
      {48000.0f, static_cast<double>(expression_coefficient(48000)),
       static_cast<float>(expression_coefficient(48000))},
      {44100.0f, static_cast<double>(expression_coefficient(44100)),
       static_cast<float>(expression_coefficient(44100))},
      // Rates below 1 count as 1.
      {0.25f, static_cast<double>(expression_coefficient(1)),
       static_cast<float>(expression_coefficient(1))},
      {-5.0f, static_cast<double>(expression_coefficient(1)),
       static_cast<float>(expression_coefficient(1))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    // At audio rates exp lands just below 1, where binary64 values lie about 1.1e-16 apart, so a
    // plain 1 - exp in binary64 can miss by more than this bound.
    EXPECT_NEAR(smoother_coefficient(c.rate, 5.0), c.wide, 1e-17);
    // 1 - expf(...) in binary32 cancels to within an ulp of 1.
    EXPECT_NEAR(smoother_coefficient32(c.rate, 5.0f), c.narrow, 6e-8f);
  }
  // No smoothing where no time constant can be formed.
  EXPECT_EQ(smoother_coefficient(std::numeric_limits<double>::quiet_NaN(), 5.0), 1.0);
  // Taken literally, an infinite rate gives 1 - e^0 = 0, a smoother that never moves; the rule is
  // 1, so it follows at once.
  EXPECT_EQ(smoother_coefficient(std::numeric_limits<double>::infinity(), 5.0), 1.0);
  EXPECT_EQ(smoother_coefficient(48000.0, 0.0), 1.0);
  EXPECT_EQ(smoother_coefficient32(48000.0f, 0.0f), 1.0f);
  EXPECT_EQ(smoother_coefficient32(kPerformanceSignalsInf, 5.0f), 1.0f);
  // A NaN rate counts as 1 Hz for the single-precision smoothers.
  EXPECT_EQ(smoother_coefficient32(kPerformanceSignalsNaN, 5.0f),
            smoother_coefficient32(1.0f, 5.0f));
}

TEST(SignalSmootherTest, FollowsTheClosedFormOfAOnePole) {
  // Each step leaves e^(-1/240) of the distance, and 2400 steps cover ten time constants.
  const double c = smoother_coefficient(48000.0, 5.0);
  SignalSmoother smoother{0.0, 1.0, c};
  for (int n = 1; n <= 2400; ++n) {
    step_smoother(smoother);
    if (n % 240 != 0) continue;
    // After n steps 1 - e^(-n / 240) of the way is done.
    const long double expected = 1.0L - std::exp(-static_cast<long double>(n) / 240.0L);
    EXPECT_NEAR(smoother.value, static_cast<double>(expected), 1e-12) << n;
  }
  // After one time constant about 63.2 % is done.
  SignalSmoother again{0.0, 1.0, c};
  for (int n = 0; n < 240; ++n) step_smoother(again);
  EXPECT_NEAR(again.value, 0.632, 0.001);
}

TEST(SignalSmootherTest, StepsOfTheEdgeCoefficients) {
  SignalSmoother at_once{0.0, 0.3, 1.0};
  EXPECT_EQ(step_smoother(at_once), 0.3);

  SignalSmoother half{0.0, 1.0, 0.5};
  EXPECT_EQ(step_smoother(half), 0.5);
  EXPECT_EQ(step_smoother(half), 0.75);

  // A distance that overflows is bridged by weighting both ends.
  const double big = std::numeric_limits<double>::max();
  // The distance, twice the largest double, is infinite in binary64, and a step built on it would
  // carry infinity into the value. With both ends weighted by 0.5 the result is 0.
  SignalSmoother far{-big, big, 0.5};
  EXPECT_EQ(step_smoother(far), big * 0.5 + (1.0 - 0.5) * -big);

  SignalSmoother32 narrow{0.0f, 1.0f, 0.25f};
  EXPECT_EQ(step_smoother(narrow), 0.25f);
  EXPECT_EQ(step_smoother(narrow), (1.0f - 0.25f) * 0.25f + 0.25f);
}

TEST(CompensatedSumTest, KeepsTermsThatPlainAdditionLoses) {
  // Doubles near 1e16 lie 2 apart, so 1e16 + 1 falls back to 1e16 and the 1 is gone before the
  // large terms cancel, as the next line shows.
  EXPECT_EQ(compensated_sum3(1e16, 1.0, -1e16), 1.0);
  EXPECT_EQ((1e16 + 1.0) + -1e16, 0.0);
  // Added one after the other as doubles these give 0.6000000000000001, while the compensated sum
  // rounds to 0.6.
  EXPECT_EQ(compensated_sum3(0.1, 0.2, 0.3), static_cast<double>(0.1L + 0.2L + 0.3L));
}

class PerformanceSignalStateTest : public ::testing::Test {
 protected:
  // Coefficient 1 everywhere makes every read show the targets directly.
  PerformanceSignalState state = new_performance_signal_state(kPerformanceSignalsInf);
};

TEST_F(PerformanceSignalStateTest, NewStateIsQuiet) {
  const PerformanceSignalState fresh = new_performance_signal_state(48000.0f);
  const double wide = smoother_coefficient(48000.0, 5.0);
  for (std::size_t i = 0; i < kPerformanceSignalCount; ++i) {
    for (const auto* bank :
         {&fresh.channel_sources, &fresh.note_sources, &fresh.note_channel_sources}) {
      EXPECT_EQ((*bank)[i].value, 0.0);
      EXPECT_EQ((*bank)[i].target, 0.0);
      EXPECT_EQ((*bank)[i].coefficient, wide);
    }
    EXPECT_EQ(fresh.channel_smoothers[i].coefficient, smoother_coefficient32(48000.0f, 5.0f));
    EXPECT_EQ(fresh.channel_expression[i], 0.0f);
  }
  EXPECT_FALSE(fresh.note_channel_active);
  EXPECT_FALSE(fresh.note_sources_active);
  EXPECT_FALSE(fresh.wide_delivery);
}

TEST_F(PerformanceSignalStateTest, ChannelExpressionIgnoresValuesThatDoNotCount) {
  modular_voice_set_expression(state, {0.25f, 0.5f, 0.5f, 0.5f});
  modular_voice_set_expression(state, {kPerformanceSignalsNaN, 0.75f, 0.75f, 0.75f});
  // The raw value is stored as given, NaN included, while both targets of that signal keep the
  // 0.25 of the earlier call. The other three components of the same call still take effect.
  EXPECT_TRUE(std::isnan(state.channel_expression[0]));
  EXPECT_EQ(state.channel_sources[0].target, 0.25);
  EXPECT_EQ(state.channel_smoothers[0].target, 0.25f);
  EXPECT_EQ(state.channel_sources[1].target, 0.75);
  EXPECT_EQ(state.channel_smoothers[1].target, 0.75f);
  // Values stay; only the targets move.
  EXPECT_EQ(state.channel_sources[1].value, 0.0);
}

TEST_F(PerformanceSignalStateTest, SnappedNoteChannelExpression) {
  struct Case {
    const char* name;
    ExpressionValues expression;
    bool active;
  };
  // The flag is set by a component unequal to 0, which NaN is too. An all-zero expression would
  // add nothing, so its bank stays out of the sum.
  const Case cases[] = {
      {"all zero", {0, 0, 0, 0}, false},
      {"NaN counts as nonzero", {0, kPerformanceSignalsNaN, 0, 0}, true},
      {"one nonzero", {0, 0, 0.5f, 0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PerformanceSignalState s = new_performance_signal_state(48000.0f);
    // A planted value tells a skipped component from one that was written: after the NaN case
    // source 1 still holds 0.125.
    s.note_channel_sources[1].value = 0.125;
    // The last argument asks for a snap, which sets value and target together instead of leaving
    // the value to glide.
    voice_expression_apply_reset(s, c.expression, true);
    EXPECT_EQ(s.note_channel_active, c.active);
    for (std::size_t i = 0; i < kPerformanceSignalCount; ++i) {
      if (!std::isfinite(c.expression[i])) {
        EXPECT_EQ(s.note_channel_sources[i].value, 0.125);
        continue;
      }
      EXPECT_EQ(s.note_channel_sources[i].value, c.expression[i]);
      EXPECT_EQ(s.note_channel_sources[i].target, c.expression[i]);
    }
  }
  // Without a snap the sources glide and always take part.
  PerformanceSignalState gliding = new_performance_signal_state(48000.0f);
  voice_expression_apply_reset(gliding, {0, 0, 0, 0.5f}, false);
  EXPECT_TRUE(gliding.note_channel_active);
  EXPECT_EQ(gliding.note_channel_sources[3].value, 0.0);
  EXPECT_EQ(gliding.note_channel_sources[3].target, 0.5);
}

TEST_F(PerformanceSignalStateTest, NoteStartWithExpressionOnASilentVoiceSnapsEverything) {
  PerformanceSignalState s = new_performance_signal_state(48000.0f);
  modular_voice_set_expression(s, {1.0f, 0.25f, 0.5f, 0.75f});
  // Leaves an active note-channel part behind, 0.5 on signal 1, so that the note start has
  // something to clear.
  voice_expression_apply_reset(s, {0, 0.5f, 0, 0}, true);
  // The false says that no note is continuing, so there is no glide to keep and the stored channel
  // expression is taken at once, in both precisions.
  performance_signals_note_start(s, false,
                                 ExpressionValues{-2.0f, 0.125f, kPerformanceSignalsNaN, 0.0f});
  EXPECT_TRUE(s.note_sources_active);
  EXPECT_FALSE(s.note_channel_active);
  for (std::size_t i = 0; i < kPerformanceSignalCount; ++i) {
    EXPECT_EQ(s.channel_sources[i].value, s.channel_expression[i]);
    EXPECT_EQ(s.channel_smoothers[i].value, s.channel_expression[i]);
    EXPECT_EQ(s.note_channel_sources[i].value, 0.0);
  }
  EXPECT_EQ(s.note_sources[0].value, -2.0);
  EXPECT_EQ(s.note_sources[1].target, 0.125);
  // A component that does not count leaves its source as it was.
  EXPECT_EQ(s.note_sources[2].value, 0.0);
}

TEST_F(PerformanceSignalStateTest, ContinuingNoteTakesOverTheRunningNarrowSmoothers) {
  PerformanceSignalState s = new_performance_signal_state(48000.0f);
  modular_voice_set_expression(s, {1.0f, 1.0f, 1.0f, 1.0f});
  // Ten steps bring the narrow smoother to about 0.041 (1 - e^(-10/240)), while the
  // double-precision channel sources stay at 0 because narrow reads do not step them.
  for (int n = 0; n < 10; ++n) read_performance_signals(s);
  const float running = s.channel_smoothers[0].value;
  ASSERT_GT(running, 0.0f);
  ASSERT_LT(running, 1.0f);
  // From here the voice reads the double-precision sources. Without the handover the channel part
  // would fall from 0.041 back to 0 in the middle of a glide.
  performance_signals_note_start(s, true, ExpressionValues{0, 0, 0, 0});
  EXPECT_EQ(s.channel_sources[0].value, running);
  EXPECT_EQ(s.channel_sources[0].target, 1.0);

  // A wide voice keeps its channel sources where they are.
  PerformanceSignalState wide = new_performance_signal_state(48000.0f);
  wide.wide_delivery = true;
  modular_voice_set_expression(wide, {1.0f, 1.0f, 1.0f, 1.0f});
  for (int n = 0; n < 10; ++n) read_performance_signals_wide(wide);
  // Wide reads have already moved this source, so copying the narrow smoother over it would break
  // the glide.
  const double before = wide.channel_sources[0].value;
  performance_signals_note_start(wide, true, ExpressionValues{0, 0, 0, 0});
  EXPECT_EQ(wide.channel_sources[0].value, before);
}

TEST_F(PerformanceSignalStateTest, NoteStartWithoutExpressionKeepsTheChannelGliding) {
  PerformanceSignalState s = new_performance_signal_state(48000.0f);
  modular_voice_set_expression(s, {1.0f, 1.0f, 1.0f, 1.0f});
  read_performance_signals(s);
  const float running = s.channel_smoothers[2].value;
  performance_signals_note_start(s, true, std::nullopt);
  EXPECT_EQ(s.channel_smoothers[2].value, running);
  EXPECT_FALSE(s.note_sources_active);
  // The voice reset snaps the channel part to the stored expression.
  performance_signals_reset(s, false);
  EXPECT_EQ(s.channel_smoothers[2].value, 1.0f);
  EXPECT_EQ(s.channel_sources[2].value, 1.0);
}

TEST_F(PerformanceSignalStateTest, NarrowReadsClampAllButTheBend) {
  struct Case {
    std::size_t signal;
    float channel;
    float note;
    float note_channel;
    float expected;
  };
  // Each row adds its three parts before the clamp to 0..1, as in 0.5 + 0 + 0.75 = 1.25, read as
  // 1; signal 0 is not clamped.
  const Case cases[] = {
      {1, 0.8f, 0.5f, 0.0f, 1.0f},     // pressure 1.3 reads as 1
      {1, 0.1f, -0.3f, 0.0f, 0.0f},    // pressure -0.2 reads as 0
      {0, -1.5f, -1.0f, 0.0f, -2.5f},  // bend -2.5 stays
      {2, 0.25f, 0.25f, 0.25f, 0.75f}, {3, 0.5f, 0.0f, 0.75f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal);
    PerformanceSignalState s = new_performance_signal_state(kPerformanceSignalsInf);
    ExpressionValues channel{}, note{}, note_channel{};
    channel[c.signal] = c.channel;
    note[c.signal] = c.note;
    note_channel[c.signal] = c.note_channel;
    modular_voice_set_expression(s, channel);
    // The note start has to come before the note-channel write, because it clears that bank and
    // its flag.
    performance_signals_note_start(s, false, note);
    voice_expression_apply_reset(s, note_channel, true);
    EXPECT_EQ(performance_signal_value(s, c.signal), c.expected);
    EXPECT_EQ(performance_signal_value_wide(s, c.signal), static_cast<double>(c.expected));
  }
}

TEST_F(PerformanceSignalStateTest, WideBendIsTheCompensatedSum) {
  state.note_sources_active = true;
  state.note_channel_active = true;
  // The first read lands on these targets and adds 1e16 + 1 - 1e16, which plain addition would
  // give as 0.
  state.channel_sources[0].target = 1e16;
  state.note_sources[0].target = 1.0;
  state.note_channel_sources[0].target = -1e16;
  EXPECT_EQ(performance_signal_value_wide(state, 0), 1.0);
  // Without per-note sources the channel alone is the signal.
  state.note_sources_active = false;
  // note_channel_active is still set, yet its -1e16 no longer counts: a clear note_sources_active
  // leaves out both per-note parts.
  EXPECT_EQ(performance_signal_value_wide(state, 0), 1e16);
}

TEST_F(PerformanceSignalStateTest, NarrowVoiceReadsPlainSmoothersUntilANoteCarriesExpression) {
  PerformanceSignalState s = new_performance_signal_state(48000.0f);
  modular_voice_set_expression(s, {2.0f, 1.0f, 0.0f, 0.0f});
  const float c = s.channel_smoothers[0].coefficient;
  const auto first = read_performance_signals(s);
  EXPECT_EQ(first[0], (2.0f - 0.0f) * c + 0.0f);
  EXPECT_EQ(s.channel_sources[0].value, 0.0);  // the binary64 sources stay idle

  performance_signals_note_start(s, false, ExpressionValues{0.5f, 0, 0, 0});
  const auto with_note = read_performance_signals(s);
  // A note that does not continue another snaps the channel bend to 2, and its own 0.5 comes on
  // top.
  EXPECT_EQ(with_note[0], 2.5f);
  EXPECT_EQ(with_note[1], 1.0f);
}

TEST_F(PerformanceSignalStateTest, IndexBeyondTheFourSignalsIsAnInternalError) {
  // 4 is the first index past the end. The matcher is handed a lambda so that it can make the call
  // itself and catch what is thrown.
  EXPECT_THAT([&] { performance_signal_value(state, 4); },
              veltrane::test::ThrowsInternalError("performance signal index out of range"));
  EXPECT_THAT([&] { performance_signal_value_wide(state, 7); },
              veltrane::test::ThrowsInternalError("performance signal index out of range"));
}

TEST_F(PerformanceSignalStateTest, ReadsAllocateNothing) {
  PerformanceSignalState s = new_performance_signal_state(48000.0f);
  performance_signals_note_start(s, false, ExpressionValues{0.5f, 0.5f, 0.5f, 0.5f});
  voice_expression_apply_reset(s, {0.1f, 0.1f, 0.1f, 0.1f}, false);
  veltrane::test::AllocationCounter counter;
  for (int n = 0; n < 256; ++n) {
    read_performance_signals(s);
    read_performance_signals_wide(s);
    modular_voice_set_expression(s, {0.2f, 0.3f, 0.4f, 0.5f});
  }
  EXPECT_TRUE(counter.untouched());
}

TEST(FrequencyMemoTest, ConvertsOnlyWhenAnInputChanges) {
  FrequencyMemo memo;
  EXPECT_EQ(transpose_frequency_cached(memo, 440.0, 12.0), 880.0f);
  // A planted result proves the second call reads the memo.
  memo.frequency = 1.0f;
  EXPECT_EQ(transpose_frequency_cached(memo, 440.0, 12.0), 1.0f);
  // Infinity differs from the stored 12, so the planted 1 is dropped, and the transposition itself
  // counts as 0.
  EXPECT_EQ(transpose_frequency_cached(memo, 440.0, std::numeric_limits<double>::infinity()),
            440.0f);
  // Results are held between 1e-6 and 1e6: 1e7 comes down to 1e6, and 1e-9 goes up to 1e-6 on the
  // next line.
  EXPECT_EQ(transpose_frequency_cached(memo, 1e7, 0.0), 1e6f);
  EXPECT_EQ(transpose_frequency_cached(memo, 1e-9, 0.0), 1e-6f);
  EXPECT_EQ(transpose_frequency_cached(memo, 440.0, -12.0), 220.0f);
}

// The four wide signals of a voice without note expression, read together,
// are each signal read alone: at rest, gliding, following at once, bridging
// a difference that overflows, not finite, beyond the clamp and at -0.
TEST(PerformanceSignalsWide, ReadTogetherAsEachAlone) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  struct Source {
    double value;
    double target;
    double coefficient;
  };
  // In {-1e308, 1e308, 0.3} the distance 2e308 is beyond the largest double, while {0.9, 1.7, 0.5}
  // passes 1 on its first step, at 1.3, and meets the clamp except on signal 0.
  const Source sources[] = {
      {0.0, 0.0, 0.01}, {0.25, 1.0, 0.0041},  {0.5, 2.0, 1.0},    {-1e308, 1e308, 0.3},
      {0.0, kInf, 0.2}, {kNan, 0.5, 0.2},     {0.9, 1.7, 0.5},    {-0.0, -0.0, 0.7},
      {0.2, -3.0, 0.6}, {1e308, -1e308, 1.0}, {-kInf, 0.0, 0.25}, {0.999, 1.0, 0.9},
  };
  constexpr std::size_t kCount = std::size(sources);
  for (std::size_t first = 0; first < kCount; ++first) {
    PerformanceSignalState together = new_performance_signal_state(48000.0f);
    for (std::size_t i = 0; i < kPerformanceSignalCount; ++i) {
      // Steps of 5 through 12 sources pick four different ones, such as 0, 5, 10 and 3, and over
      // the 12 rotations each source stands in each signal's place once.
      const Source& source = sources[(first + i * 5) % kCount];
      together.channel_sources[i] = SignalSmoother{source.value, source.target, source.coefficient};
    }
    // Copied after the sources are set, so both start from the same bits; from then on each one is
    // stepped by its own reads.
    PerformanceSignalState alone = together;
    for (int step = 0; step < 3; ++step) {
      const std::array<double, kPerformanceSignalCount> read =
          read_performance_signals_wide(together);
      for (std::size_t i = 0; i < kPerformanceSignalCount; ++i) {
        SCOPED_TRACE(testing::Message()
                     << "rotation " << first << ", step " << step << ", signal " << i);
        // As bits, -0 differs from 0 and a NaN can equal itself, neither of which holds for == on
        // doubles.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(read[i]),
                  std::bit_cast<std::uint64_t>(performance_signal_value_wide(alone, i)));
        // The clamp can turn different values into the same signal, so the smoother behind it is
        // compared as well.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(together.channel_sources[i].value),
                  std::bit_cast<std::uint64_t>(alone.channel_sources[i].value));
      }
    }
  }
}

// Wide reads that take the settled signals give, read after read, the bits
// of every source stepped each time, through glides that end on their
// target, glides that stop one step short of it, -0 and a following source,
// and writers that move the sources again.
TEST(PerformanceSignalsWide, SettledReadsAsStepped) {
  struct Write {
    int at;
    int kind;  // 0 channel expression, 1 note targets, 2 note's channel glide, 3 note start
    ExpressionValues values;
  };
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  const Write writes[] = {
      {3, 0, {-0.0f, 0.0f, 0.0f, 0.0f}},     {40, 0, {0.5f, 0.25f, 1.0f, 0.0f}},
      {2000, 3, {0.0f, 0.125f, 0.0f, 0.5f}}, {2400, 1, {1.0f, 0.0f, kNan, 0.0f}},
      {5000, 2, {0.0f, 0.5f, 0.0f, 0.25f}},  {8000, 0, {2.0f, 1.0f, 1.0f, 1.0f}},
      {9000, 3, {0.0f, 0.0f, 0.0f, 0.0f}},
  };
  // At 48000 Hz a time constant lasts 240 reads, at 4000 Hz 20, and at the infinite rate each step
  // lands on its target.
  for (const float rate : {48000.0f, 4000.0f, kPerformanceSignalsInf}) {
    PerformanceSignalState settled = new_performance_signal_state(rate);
    settled.wide_delivery = true;
    PerformanceSignalState stepped = settled;
    const auto write = [](PerformanceSignalState& s, const Write& w) {
      switch (w.kind) {
        case 0:
          modular_voice_set_expression(s, w.values);
          break;
        case 1:
          voice_expression_set_targets(s, w.values);
          break;
        case 2:
          voice_expression_apply_reset(s, w.values, false);
          break;
        default:
          performance_signals_note_start(s, true, w.values);
          break;
      }
    };
    int settled_reads = 0;
    for (int n = 0; n < 40000; ++n) {
      for (const Write& w : writes) {
        if (w.at != n) continue;
        write(settled, w);
        write(stepped, w);
      }
      // Has to be taken before the read, since it tells whether this read starts from a settled
      // state.
      settled_reads += settled.wide_settled ? 1 : 0;
      const std::array<double, kPerformanceSignalCount> read =
          read_performance_signals_wide(settled);
      for (std::size_t i = 0; i < kPerformanceSignalCount; ++i) {
        const double expected = performance_signal_value_wide(stepped, i);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(read[i]), std::bit_cast<std::uint64_t>(expected))
            << "rate " << rate << ", read " << n << ", signal " << i;
        // A settled read must leave the three banks as stepping would, or the next write would
        // start its glide from another value.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(settled.channel_sources[i].value),
                  std::bit_cast<std::uint64_t>(stepped.channel_sources[i].value));
        ASSERT_EQ(std::bit_cast<std::uint64_t>(settled.note_sources[i].value),
                  std::bit_cast<std::uint64_t>(stepped.note_sources[i].value));
        ASSERT_EQ(std::bit_cast<std::uint64_t>(settled.note_channel_sources[i].value),
                  std::bit_cast<std::uint64_t>(stepped.note_channel_sources[i].value));
      }
    }
    // Every glide comes to rest long before the last write's.
    EXPECT_GT(settled_reads, 20000) << "rate " << rate;
  }
}

}  // namespace
}  // namespace veltrane::synth
