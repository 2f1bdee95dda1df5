// The sync phase law against wrap times computed in long double, the sync
// modes, the external event fractions, and the source filters' band limits
// measured with the FFT.
#include "core/synth/nodes/sync/sync_laws.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "core/fft/prepared_fft.hpp"

namespace veltrane::synth {
namespace {

constexpr double kRate = 48000.0;
constexpr SyncClockEvent kInternal{SyncClockEvent::Kind::InternalCycle, 0.0};

SyncPhases phases_at(double leading, double following) {
  SyncPhases phases;
  phases.sample_rate = static_cast<float>(kRate);
  phases.leading = {0.0, 0.0, kRate};
  phases.following = {0.0, 0.0, kRate};
  sync_phases_reset(phases, leading, following);
  return phases;
}

// Each event lies where the leading phase, summed exactly in long double,
// crosses a cycle boundary, forward or backward.
TEST(SyncPhaseLawTest, EventFractionsMatchLongDoubleWrapTimes) {
  for (const double hz : {1234.567, 7777.125, -2345.678}) {
    SyncPhases phases = phases_at(0.3, 0.0);
    long double sum = 0.3L * kRate;
    int events = 0;
    for (int n = 0; n < 4000; ++n) {
      const SyncMotion motion =
          sync_phase_law_step(phases, 0.0, 1.0, SyncMode::Hard, kInternal, hz, 2.5 * hz);
      const long double next = sum + hz;
      long double expected = -1.0L;
      if (next >= kRate) {
        expected = (kRate - sum) / hz;
        sum = next - kRate;
      } else if (next < 0.0L) {
        expected = sum / -static_cast<long double>(hz);
        sum = next + kRate;
      } else {
        sum = next;
      }
      ASSERT_EQ(motion.synced, expected >= 0.0L) << hz << " sample " << n;
      ASSERT_EQ(motion.cycle, motion.synced);
      if (!motion.synced) continue;
      ++events;
      EXPECT_NEAR(motion.sync_fraction, static_cast<double>(expected), 1e-9) << hz << " " << n;
      EXPECT_EQ(motion.cycle_direction, hz > 0 ? 1 : -1);
      EXPECT_EQ(motion.segment_count, 2);
      EXPECT_EQ(motion.segments[1].start_time, motion.sync_fraction);
      EXPECT_EQ(motion.post_event_phase, 0.0);
    }
    EXPECT_GT(events, 100) << hz;
  }
}

TEST(SyncPhaseLawTest, ModesAtTheEvent) {
  struct Case {
    const char* what;
    SyncMode mode;
    double strength;
    std::int8_t polarity;
    bool synced;
    std::int8_t polarity_after;
    double post;  // NaN: the phase reached at the event
  };
  const double reached = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"free", SyncMode::Free, 1.0, 1, false, 1, reached},
      {"hard", SyncMode::Hard, 1.0, -1, true, 1, 0.25},
      {"reverse", SyncMode::Reverse, 1.0, 1, true, -1, reached},
      {"reverse back", SyncMode::Reverse, 1.0, -1, true, 1, reached},
      {"soft 0 is free", SyncMode::Soft, 0.0, 1, false, 1, reached},
      {"soft below 0 is free", SyncMode::Soft, -3.0, 1, false, 1, reached},
      {"soft 1 keeps polarity", SyncMode::Soft, 1.0, -1, true, -1, 0.25},
      {"soft NaN is 1", SyncMode::Soft, reached, -1, true, -1, 0.25},
  };
  for (const Case& c : cases) {
    // The leading oscillator wraps half-way through the sample.
    SyncPhases phases = phases_at(1.0 - 500.0 / kRate, 0.6);
    phases.polarity = c.polarity;
    const SyncMotion motion =
        sync_phase_law_step(phases, 1.25, c.strength, c.mode, kInternal, 1000.0, 960.0);
    EXPECT_TRUE(motion.cycle) << c.what;
    EXPECT_NEAR(motion.cycle_fraction, 0.5, 1e-12) << c.what;
    ASSERT_EQ(motion.synced, c.synced) << c.what;
    EXPECT_EQ(motion.polarity_after, c.polarity_after) << c.what;
    EXPECT_EQ(phases.polarity, c.polarity_after) << c.what;
    if (!c.synced) continue;
    const double h = 0.6 + c.polarity * 960.0 * 0.5 / kRate;
    EXPECT_NEAR(motion.phase_at_event, h, 1e-15) << c.what;
    EXPECT_NEAR(motion.post_event_phase, std::isnan(c.post) ? h : c.post, 1e-15) << c.what;
    const double after = motion.post_event_phase + c.polarity_after * 960.0 * 0.5 / kRate;
    EXPECT_NEAR(motion.following_phase_after, after, 1e-15) << c.what;
    EXPECT_DOUBLE_EQ(motion.segments[1].increment, c.polarity_after * 960.0 / kRate) << c.what;
  }
}

// A partial pull moves the phase along the shorter way round the circle.
TEST(SyncPhaseLawTest, SoftPullTakesTheShorterWay) {
  for (const auto& [target, expected] : {std::pair{0.9, 0.95}, std::pair{0.2, 0.1}}) {
    // The following oscillator stands at phase 0 when the event comes.
    SyncPhases phases = phases_at(1.0 - 500.0 / kRate, 0.0);
    const SyncMotion motion =
        sync_phase_law_step(phases, target, 0.5, SyncMode::Soft, kInternal, 1000.0, 0.0);
    ASSERT_TRUE(motion.synced);
    EXPECT_NEAR(motion.post_event_phase, expected, 1e-12) << target;
  }
}

// Only +0, -0 and fractions in (0, 1] are events; the rest are consumed
// without effect, and leading wraps are ignored under an external clock.
TEST(SyncPhaseLawTest, ExternalFractions) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::pair<double, bool> cases[] = {{1.5, false}, {-0.1, false}, {nan, false}, {0.0, true},
                                           {-0.0, true}, {1.0, true},   {0.375, true}};
  for (const auto& [fraction, synced] : cases) {
    SyncPhases phases = phases_at(1.0 - 500.0 / kRate, 0.6);
    const SyncMotion motion =
        sync_phase_law_step(phases, 0.0, 1.0, SyncMode::Hard,
                            {SyncClockEvent::Kind::ExternalEdge, fraction}, 1000.0, 960.0);
    EXPECT_TRUE(motion.cycle) << fraction;
    EXPECT_EQ(motion.synced, synced) << fraction;
    if (!synced) continue;
    EXPECT_EQ(motion.sync_fraction, fraction) << fraction;
    EXPECT_FALSE(std::signbit(motion.sync_fraction)) << fraction;
    EXPECT_EQ(sync_read_phase(motion), fraction == 0.0 ? 0.0 : 0.6) << fraction;
  }
  SyncPhases phases = phases_at(1.0 - 500.0 / kRate, 0.6);
  const SyncMotion motion = sync_phase_law_step(phases, 0.0, 1.0, SyncMode::Hard,
                                                {SyncClockEvent::Kind::NoEdge, 0.0}, 1000.0, 0.0);
  EXPECT_TRUE(motion.cycle);
  EXPECT_FALSE(motion.synced);
}

TEST(SyncPhaseLawTest, NonFiniteSettingsFallBack) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  SyncPhases a = phases_at(0.0, 0.0);
  SyncPhases b = phases_at(0.0, 0.0);
  const SyncMotion sanitized = sync_phase_law_step(a, nan, nan, SyncMode::Hard, kInternal, nan,
                                                   std::numeric_limits<double>::infinity());
  const SyncMotion plain =
      sync_phase_law_step(b, 0.0, 1.0, SyncMode::Hard, kInternal, 440.0, 440.0);
  EXPECT_EQ(sanitized.following_phase_after, plain.following_phase_after);
  EXPECT_EQ(sanitized.leading_phase_after, plain.leading_phase_after);
  // Frequencies beyond 0.45 of the rate are clamped, with their sign.
  SyncPhases c = phases_at(0.0, 0.5);
  const SyncMotion fast = sync_phase_law_step(c, 0.0, 1.0, SyncMode::Free, kInternal, 1e9, -1e9);
  EXPECT_DOUBLE_EQ(fast.leading_phase_after, 0.45);
  EXPECT_DOUBLE_EQ(fast.segments[0].increment, -0.45);
}

TEST(SyncWaveTest, ModeControlAndWaveShapes) {
  const std::pair<float, SyncMode> modes[] = {
      {std::numeric_limits<float>::quiet_NaN(), SyncMode::Free},
      {-1.0f, SyncMode::Free},
      {1.9f, SyncMode::Hard},
      {2.0f, SyncMode::Reverse},
      {3.5f, SyncMode::Soft},
      {1e9f, SyncMode::Soft}};
  for (const auto& [control, mode] : modes) EXPECT_EQ(sync_mode_from_control(control), mode);

  struct Lane {
    WaveLane lane;
    std::array<double, 4> values;  // sine, saw, pulse, triangle
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Lane lanes[] = {
      {{0.5, 0.25, 0, 0.0, {0.5, 0.0}}, {1.0, -0.5, 1.0, 0.0}},
      // The first offset is taken with the flag set and a zero value.
      {{0.5, 0.25, 1, 0.0, {0.5, 0.0}}, {-1.0, 0.5, -1.0, 0.0}},
      {{0.5, 0.25, 1, 2.0, {0.5, 0.0}}, {1.0, -0.5, 1.0, 0.0}},
      {{0.3, -0.75, 0, 0.0, {0.0, 0.0}}, {1.0, -0.5, 1.0, 0.0}},
      {{0.3, nan, 0, 0.0, {0.0, 0.0}}, {0.0, -1.0, 1.0, -1.0}},
      {{0.3, 0.3, 0, 0.0, {0.0, 0.0}}, {std::sin(0.6 * std::numbers::pi), -0.4, -1.0, 0.2}},
  };
  for (const Lane& l : lanes) {
    for (std::uint8_t shape = 0; shape < 4; ++shape) {
      EXPECT_NEAR(wave_shape_at(l.lane, shape), l.values[shape], 1e-15)
          << l.lane.phase << " shape " << int{shape};
    }
  }
}

// A segment's breakpoints are where its phase meets an edge of the wave.
TEST(SyncWaveTest, BreakpointsOfASegment) {
  std::array<double, 5> times{};
  const MotionSegment rising{0.0, 1.0, 0.9, 0.3};
  ASSERT_EQ(sync_wave_breakpoints(rising, Waveform::Saw, 0.5, 0.0, times), 1u);
  EXPECT_NEAR(times[0], 1.0 / 3.0, 1e-15);
  // The pulse also falls at the width (0.9 + 0.3 t = 1.2 at t = 1 is not
  // inside).
  const MotionSegment pulse{0.0, 1.0, 0.1, 0.3};
  ASSERT_EQ(sync_wave_breakpoints(pulse, Waveform::Pulse, 0.25, 0.0, times), 1u);
  EXPECT_NEAR(times[0], 0.5, 1e-15);
  // Backwards through 0, with an offset.
  const MotionSegment falling{0.25, 0.75, 0.0, -0.4};
  ASSERT_EQ(sync_wave_breakpoints(falling, Waveform::Triangle, 0.5, 0.1, times), 1u);
  EXPECT_NEAR(times[0], 0.5, 1e-15);
  EXPECT_EQ(sync_wave_breakpoints(rising, Waveform::Sine, 0.5, 0.0, times), 0u);
  EXPECT_EQ(sync_wave_breakpoints({0.0, 1.0, 0.5, 0.0}, Waveform::Saw, 0.5, 0.0, times), 0u);
}

// A free wave's filtered samples, after the filter's start-up.
std::vector<double> free_wave(SourceFilterLaw law, Waveform waveform, double hz,
                              std::size_t count) {
  SyncPhases phases = phases_at(0.0, 0.0);
  SourceFilterState filter;
  filter.law = law;
  std::vector<double> out;
  for (std::size_t n = 0; n < count + 16; ++n) {
    const SyncMotion motion =
        sync_phase_law_step(phases, 0.0, 1.0, SyncMode::Free, kInternal, hz, hz);
    const double value = sync_source_filter_value(filter, waveform, 0.5, 0.0, 0.0, motion);
    if (n >= 16) out.push_back(value);
  }
  return out;
}

std::vector<double> free_saw(SourceFilterLaw law, double hz, std::size_t count) {
  return free_wave(law, Waveform::Saw, hz, count);
}

double sinc(double x) {
  return x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
}

// A free saw of period P samples: harmonic m is -(2 / (pi m)) sin(2 pi m j / P)
// weighted by the kernel's response sinc(m / P)^power; bin n gathers every
// harmonic that folds onto it.
double expected_saw_bin(int n, int period, int power) {
  const auto term = [&](int m) {
    return 2.0 / (std::numbers::pi * m) * std::pow(sinc(static_cast<double>(m) / period), power);
  };
  double sum = term(n);
  for (int k = 1; k < 4000; ++k) sum += term(k * period + n) - term(k * period - n);
  return std::fabs(sum);
}

TEST(SyncSourceFilterTest, FreeSawHarmonicsFollowTheKernel) {
  constexpr std::size_t kSize = 8192;
  constexpr int kBin = 32;
  constexpr int kPeriod = kSize / kBin;
  const auto plan = fft::prepared_fft_plan<double>(kSize);
  const double hz = kBin * kRate / kSize;
  for (const auto& [law, power] :
       {std::pair{SourceFilterLaw::Classic, 2}, std::pair{SourceFilterLaw::Enhanced, 4}}) {
    std::vector<double> re = free_saw(law, hz, kSize);
    std::vector<double> im(kSize);
    fft::prepared_fft_forward(plan, re, im);
    for (int n = 1; n < kPeriod / 4; ++n) {
      const double magnitude = std::hypot(re[n * kBin], im[n * kBin]) / (kSize / 2.0);
      EXPECT_NEAR(magnitude, expected_saw_bin(n, kPeriod, power), 1e-9)
          << "power " << power << " harmonic " << n;
    }
  }
}

// A free sine is only scaled by the kernel's response: sinc^2 (Classic) or
// sinc^4 (Enhanced) of its frequency over the rate.
TEST(SyncSourceFilterTest, FreeSineIsScaledByTheKernelResponse) {
  constexpr std::size_t kSize = 4096;
  const auto plan = fft::prepared_fft_plan<double>(kSize);
  for (const std::size_t bin : {17u, 600u, 1500u}) {
    const double ratio = static_cast<double>(bin) / kSize;
    for (const auto& [law, power] :
         {std::pair{SourceFilterLaw::Classic, 2}, std::pair{SourceFilterLaw::Enhanced, 4}}) {
      std::vector<double> re = free_wave(law, Waveform::Sine, ratio * kRate, kSize);
      std::vector<double> im(kSize);
      fft::prepared_fft_forward(plan, re, im);
      const double magnitude = std::hypot(re[bin], im[bin]) / (kSize / 2.0);
      EXPECT_NEAR(magnitude, std::pow(sinc(ratio), power), 1e-9) << bin << " power " << power;
      double leaked = 0.0;
      for (std::size_t b = 1; b < kSize / 2; ++b) {
        if (b != bin) leaked = std::max(leaked, std::hypot(re[b], im[b]) / (kSize / 2.0));
      }
      EXPECT_LT(leaked, 1e-9) << bin;
    }
  }
}

// At a frequency whose harmonics fold between its own, the energy away from
// the harmonic bins is what aliased.
TEST(SyncSourceFilterTest, AliasedEnergyFallsWithTheKernel) {
  constexpr std::size_t kSize = 4096;
  constexpr std::size_t kBin = 93;
  const auto plan = fft::prepared_fft_plan<double>(kSize);
  const double hz = kBin * kRate / kSize;
  const auto aliased_fraction = [&](std::vector<double> re) {
    std::vector<double> im(kSize);
    fft::prepared_fft_forward(plan, re, im);
    double harmonic = 0.0;
    double total = 0.0;
    for (std::size_t b = 1; b < kSize / 2; ++b) {
      const double energy = re[b] * re[b] + im[b] * im[b];
      total += energy;
      if (b % kBin == 0) harmonic += energy;
    }
    return (total - harmonic) / total;
  };
  std::vector<double> naive(kSize);
  for (std::size_t j = 0; j < kSize; ++j) {
    naive[j] = 2.0 * std::fmod(static_cast<double>(j * kBin) / kSize, 1.0) - 1.0;
  }
  const double plain = aliased_fraction(naive);
  const double classic = aliased_fraction(free_saw(SourceFilterLaw::Classic, hz, kSize));
  const double enhanced = aliased_fraction(free_saw(SourceFilterLaw::Enhanced, hz, kSize));
  // About 0.027, 6e-4 and 6e-5 of the energy.
  EXPECT_LT(classic, plain / 20.0);
  EXPECT_LT(enhanced, classic / 5.0);
}

}  // namespace
}  // namespace veltrane::synth

namespace veltrane::synth {
namespace {

TEST(SyncLawParameters, NonFiniteReadsAsOneThenEachIsClamped) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double a, b, c;
    SyncLawParameters expected;
  };
  const Case cases[] = {
      {2.0, -3.0, 0.5, {2.0, -3.0, 0.5}}, {kNan, kInf, -kInf, {1.0, 1.0, 1.0}},
      {5.0, -5.0, 2.0, {4.0, -4.0, 1.0}}, {-0.5, 4.5, -0.25, {0.0, 4.0, 0.0}},
      {4.0, -4.0, 1.0, {4.0, -4.0, 1.0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(clamp_sync_law_parameters(c.a, c.b, c.c), c.expected)
        << c.a << " " << c.b << " " << c.c;
  }
}

}  // namespace
}  // namespace veltrane::synth
