// The ladder's every output bit and counter, pinned over a table of settings
// and signals: speed work on the solver must leave each sample as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "core/filter/ladder.hpp"
#include "core/math/math.hpp"
#include "platform/cpu/cpu_features.hpp"

namespace veltrane::filter {
namespace {

// Folds 64-bit words into one value byte by byte, lowest byte first. The result depends on the
// order of the words, so adding, dropping or reordering an add call in a render function changes
// the pinned values even when the ladder's output is the same.
struct BitsHash {
  std::uint64_t value = 14695981039346656037ull;
  void add(std::uint64_t word) {
    for (int i = 0; i < 8; ++i) {
      value ^= (word >> (8 * i)) & 0xffu;
      value *= 1099511628211ull;
    }
  }
  // The bit pattern is hashed, not the number: 0.0 and -0.0 give different hashes although they
  // compare equal. A float goes in as its 32 bits with the upper four bytes zero.
  void add(double x) { add(std::bit_cast<std::uint64_t>(x)); }
  void add(float x) { add(std::uint64_t{std::bit_cast<std::uint32_t>(x)}); }
};

enum class Signal { Saw, LoudSaw, Noise, Impulses, Hostile };

// Deterministic test signals; "Hostile" mixes huge values, NaN and infinity
// into a loud saw so the sanitise counts move.
double signal_at(Signal signal, int n, std::uint64_t& seed) {
  // A 110 Hz saw at 48000 Hz that starts at -1 and climbs towards 1 over about 436 samples.
  const double saw = 2.0 * std::fmod(n * 110.0 / 48000.0, 1.0) - 1.0;
  switch (signal) {
    case Signal::Saw:
      return 0.1 * saw;
    case Signal::LoudSaw:
      return saw;
    case Signal::Noise:
      // The unsigned product wraps by definition, which keeps the sequence the same on every
      // system. Noise is the one signal that advances the seed, and the signed reading divided by
      // 9.2e18 can pass 1 by about a quarter of a percent.
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      return static_cast<double>(static_cast<std::int64_t>(seed)) / 9.2e18;
    case Signal::Impulses:
      return n % 600 == 0 ? 3.0 : 0.0;
    case Signal::Hostile:
      // In a run of 6000 samples NaN arrives at n = 500, 1497, 2494 and so on, infinity at 700,
      // 2199, 3698 and 5197, and 1e9 first at 100.
      if (n % 997 == 500) return std::numeric_limits<double>::quiet_NaN();
      if (n % 1499 == 700) return std::numeric_limits<double>::infinity();
      if (n % 389 == 100) return 1e9;
      return 4.0 * saw;
  }
  return 0.0;
}

struct Case {
  const char* name;
  double cutoff;
  double resonance;
  double drive;
  double saturation;
  double compensation;
  Signal signal;
};

// The expected hashes pair with these rows by position. The static_assert in the test notices a
// table of a different length but not a changed order, so a new case needs its hashes at the same
// index.
constexpr Case kCases[] = {
    {"linear", 1200, 0.2, 0, 0, 0, Signal::Saw},
    {"base_voice", 1200, 0.2, 0, 1, 0, Signal::Saw},
    {"loud_resonant", 800, 1.1, 12, 1, 0.5, Signal::LoudSaw},
    {"half_saturation", 3000, 0.7, 6, 0.5, 1, Signal::Noise},
    {"self_oscillating", 400, 1.25, 36, 1, 0, Signal::Impulses},
    {"bright_driven", 20000, 0.9, 24, 1, 0.3, Signal::Noise},
    {"hostile", 1500, 1.0, 30, 1, 0, Signal::Hostile},
};

// Renders the case through one solver, moving the cutoff every 1000 samples
// and clearing the stages once, as a voice reset does.
template <class Real>
std::uint64_t render_case(const Case& test) {
  LadderFilter filter = ladder_new(48000.0f);
  BitsHash hash;
  std::uint64_t seed = 12345;
  for (int n = 0; n < 6000; ++n) {
    // The factor runs through 1, 1.25 and 1.5 and then repeats: 1200 Hz becomes 1500 Hz at sample
    // 1000, 1800 Hz at 2000 and 1200 Hz again at 3000. The 20000 Hz case thereby asks for 25000
    // and 30000 Hz, above half the sample rate.
    const double cutoff = test.cutoff * (1.0 + 0.25 * ((n / 1000) % 3));
    const LadderSettings<Real> settings{
        static_cast<Real>(cutoff), static_cast<Real>(test.resonance), static_cast<Real>(test.drive),
        static_cast<Real>(test.saturation), static_cast<Real>(test.compensation)};
    if (n == 4500) {
      // Just the stage values are zeroed, in the middle of a cutoff step. The counters and the
      // settings carry on, so the totals hashed afterwards still include the samples before the
      // reset.
      filter.s = {};
      filter.y = {};
    }
    const double x = signal_at(test.signal, n, seed);
    if constexpr (std::is_same_v<Real, float>) {
      ladder_update_single(filter, settings);
      const LadderTaps<float> taps = ladder_process_single(filter, static_cast<float>(x));
      for (const float tap : taps.lowpass) hash.add(tap);
      for (const float tap : taps.highpass) hash.add(tap);
      hash.add(taps.bandpass2);
      hash.add(taps.bandpass4);
    } else {
      ladder_update_double(filter, settings);
      const LadderTaps<double> taps = ladder_process_double(filter, x);
      for (const double tap : taps.lowpass) hash.add(tap);
      for (const double tap : taps.highpass) hash.add(tap);
      hash.add(taps.bandpass2);
      hash.add(taps.bandpass4);
    }
    // The stage values and solver figures go in after the taps on each sample. A change that
    // reaches the same output in a different number of iterations, or with another residual,
    // therefore fails as well.
    for (const double value : filter.s) hash.add(value);
    for (const double value : filter.y) hash.add(value);
    hash.add(filter.residual);
    // The braces select the integer overload and would refuse a narrowing conversion.
    hash.add(std::uint64_t{filter.iterations});
    hash.add(filter.non_converged_count);
    hash.add(filter.sanitized_count);
  }
  return hash.value;
}

TEST(LadderBits, EverySampleAndCounterKeepsItsBits) {
  struct Expected {
    std::uint64_t single;
    std::uint64_t precise;
  };
  constexpr Expected kExpected[] = {
      {0xc7e728ce86b52830ull, 0xdcf52c61bbfbf039ull},  // linear
      {0xbbb84160a4ff12b7ull, 0xef5176113dc35267ull},  // base_voice
      {0xb63c7c0d06d7f5a1ull, 0x4257faf6f622b706ull},  // loud_resonant
      {0xabd56f3a0475f774ull, 0x40761dfb17915198ull},  // half_saturation
      {0x3323b90f416ec958ull, 0xb3436058a511422full},  // self_oscillating
      {0x5925fab7d709da4full, 0x8e78b1d273d56c71ull},  // bright_driven
      {0x8c5736f9d148bb9eull, 0x66d2bfaf66798109ull},  // hostile
  };
  static_assert(std::size(kExpected) == std::size(kCases));
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    const Case& test = kCases[i];
    SCOPED_TRACE(test.name);
    const std::uint64_t single = render_case<float>(test);
    const std::uint64_t precise = render_case<double>(test);
    // EXPECT lets the loop go on, so one run lists each case whose bits moved. The hash covers the
    // whole render and does not tell at which sample the difference began.
    EXPECT_EQ(single, kExpected[i].single);
    EXPECT_EQ(precise, kExpected[i].precise);
  }
}

// The solvers take the tanh (and e^(-2|v|)) of the five nodes side by side
// at the vector level the engine runs at: every level gives the bits of the
// scalar level, in both precisions and both solvers.
TEST(LadderBits, EveryVectorLevelKeepsTheScalarLevelsBits) {
  // Holds two hashes per case, single precision at index 2i and double at 2i + 1; the loop below
  // reads them back in that layout.
  std::vector<std::uint64_t> scalar;
  {
    // The limit lasts to the end of this block, so it is lifted before the loop below sets its
    // own.
    const cpu::ScopedVectorLevelLimit limit(cpu::VectorLevel::Scalar);
    for (const Case& test : kCases) {
      scalar.push_back(render_case<float>(test));
      scalar.push_back(render_case<double>(test));
    }
  }
  // The upper end is what the processor running the test supports, so a machine with fewer levels
  // checks fewer of them.
  for (int level = 1; level <= static_cast<int>(cpu::detected_vector_level()); ++level) {
    const auto named = static_cast<cpu::VectorLevel>(level);
    const cpu::ScopedVectorLevelLimit limit(named);
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
      SCOPED_TRACE(std::string(kCases[i].name) + " at " + cpu::vector_level_name(named));
      EXPECT_EQ(render_case<float>(kCases[i]), scalar[2 * i]);
      EXPECT_EQ(render_case<double>(kCases[i]), scalar[2 * i + 1]);
    }
  }
}

// How the settings move from sample to sample: held, modulated every sample,
// outside their ranges (so the stored settings differ from what comes in),
// non-finite now and then, signed zeros, and a switch of precision.
enum class Schedule { Held, Modulated, OutOfRange, NonFinite, SignedZeros, PrecisionSwitch };

struct ScheduleCase {
  const char* name;
  Schedule schedule;
  Signal signal;
};

constexpr ScheduleCase kScheduleCases[] = {
    {"held", Schedule::Held, Signal::Saw},
    {"modulated", Schedule::Modulated, Signal::LoudSaw},
    {"out_of_range", Schedule::OutOfRange, Signal::Noise},
    {"non_finite", Schedule::NonFinite, Signal::Saw},
    {"signed_zeros", Schedule::SignedZeros, Signal::Impulses},
    {"precision_switch", Schedule::PrecisionSwitch, Signal::Hostile},
};

template <class Real>
LadderSettings<Real> scheduled_settings(Schedule schedule, int n) {
  const Real nan = std::numeric_limits<Real>::quiet_NaN();
  const Real inf = std::numeric_limits<Real>::infinity();
  // The fields are cutoff, resonance, drive, saturation and compensation, in that order. Schedules
  // that assign single fields keep these values for the rest.
  LadderSettings<Real> settings{Real(1200), Real(0.2), Real(0), Real(1), Real(0)};
  switch (schedule) {
    case Schedule::Held:
      settings = {Real(900), Real(0.8), Real(6), Real(1), Real(0.25)};
      break;
    case Schedule::Modulated:
      // The engine's own sine: the C library's last bit differs between systems.
      settings.cutoff = static_cast<Real>(1000.0 + 600.0 * math::sin(n * 0.003));
      settings.resonance = static_cast<Real>(0.6 + 0.5 * math::sin(n * 0.0011));
      // Drive climbs from 0 to 12 in steps of 7 samples, and saturation goes through 0, 0.25, 0.5,
      // 0.75 and 1 in steps of 50. Together with the sines this gives new settings on practically
      // every sample.
      settings.drive = static_cast<Real>((n / 7) % 13);
      settings.saturation = static_cast<Real>((n / 50) % 5) / Real(4);
      break;
    case Schedule::OutOfRange:
      // The two sets swap every 300 samples, and each field leaves its range on one side and then
      // on the other.
      settings = {Real(1e6), Real(3), Real(99), Real(-1), Real(2)};
      if ((n / 300) % 2 == 1) settings = {Real(5), Real(-2), Real(-99), Real(7), Real(-3)};
      break;
    case Schedule::NonFinite:
      // Each cycle of 211 samples has 40 with non-finite settings, then 20 whose cutoff jumps
      // between 1200, 2400 and 3600 Hz on every sample, then 151 at the base values, so recovery
      // from bad settings is hashed too.
      if (n % 211 < 40) settings = {nan, inf, -inf, nan, inf};
      if (n % 211 >= 40 && n % 211 < 60) settings.cutoff = Real(1200) * Real(1 + (n % 3));
      break;
    case Schedule::SignedZeros:
      // The signs flip every sample, every 3 samples and every 500. Settings that compare equal
      // but differ in bits reach the update this way, which matters to any shortcut that skips
      // work on unchanged settings.
      settings.drive = n % 2 == 0 ? Real(0) : -Real(0);
      settings.compensation = (n / 3) % 2 == 0 ? Real(0) : -Real(0);
      settings.saturation = (n / 500) % 2 == 0 ? Real(0) : -Real(0);
      break;
    case Schedule::PrecisionSwitch:
      // Held constant so that the precision is the one thing that changes. Of these values 1.05
      // alone rounds differently in float and double; the others are exact in both.
      settings = {Real(2500), Real(1.05), Real(18), Real(0.75), Real(0.5)};
      break;
  }
  return settings;
}

// Renders the schedule through the fast solver (the precision switch hands
// binary64 settings every 700 samples) and through the precise solver.
std::uint64_t render_schedule(const ScheduleCase& test, bool precise) {
  LadderFilter filter = ladder_new(48000.0f);
  BitsHash hash;
  std::uint64_t seed = 777;
  for (int n = 0; n < 6000; ++n) {
    // Samples 700 to 1399, 2100 to 2799 and so on take the double update. The solver is chosen by
    // precise alone, so in these stretches the single solver runs on a design made from double
    // settings.
    const bool wide = precise || (test.schedule == Schedule::PrecisionSwitch && (n / 700) % 2 == 1);
    if (wide) {
      ladder_update_double(filter, scheduled_settings<double>(test.schedule, n));
    } else {
      ladder_update_single(filter, scheduled_settings<float>(test.schedule, n));
    }
    const double x = signal_at(test.signal, n, seed);
    if (!precise) {
      const LadderTaps<float> taps = ladder_process_single(filter, static_cast<float>(x));
      for (const float tap : taps.lowpass) hash.add(tap);
      for (const float tap : taps.highpass) hash.add(tap);
      hash.add(taps.bandpass2);
      hash.add(taps.bandpass4);
    } else {
      const LadderTaps<double> taps = ladder_process_double(filter, x);
      for (const double tap : taps.lowpass) hash.add(tap);
      for (const double tap : taps.highpass) hash.add(tap);
      hash.add(taps.bandpass2);
      hash.add(taps.bandpass4);
    }
    // The coefficients are hashed here as well, so a shift in the design shows up even where the
    // signal hides it.
    hash.add(filter.g);
    hash.add(filter.k);
    hash.add(filter.makeup);
    for (const double value : filter.s) hash.add(value);
    for (const double value : filter.y) hash.add(value);
    hash.add(filter.residual);
    hash.add(std::uint64_t{filter.iterations});
    hash.add(filter.non_converged_count);
    hash.add(filter.sanitized_count);
  }
  return hash.value;
}

TEST(LadderBits, EverySettingsScheduleKeepsItsBits) {
  struct Expected {
    std::uint64_t single;
    std::uint64_t precise;
  };
  constexpr Expected kExpected[] = {
      {0x0034c759487ec1f8ull, 0xb5d3948528022547ull},  // held
      {0x73360738ffc3db4aull, 0x0947e6779387eb82ull},  // modulated
      {0xa33e63dfd50d2114ull, 0x27033e0c037187dbull},  // out_of_range
      {0xa4c5491a253b411cull, 0xe892a0b341ba056bull},  // non_finite
      {0x2235c42e9e1e56e9ull, 0x072161f4354eb6a5ull},  // signed_zeros
      {0x4f30138e55f1bcb3ull, 0x7e931845c96be7b3ull},  // precision_switch
  };
  static_assert(std::size(kExpected) == std::size(kScheduleCases));
  for (std::size_t i = 0; i < std::size(kScheduleCases); ++i) {
    const ScheduleCase& test = kScheduleCases[i];
    SCOPED_TRACE(test.name);
    const std::uint64_t single = render_schedule(test, false);
    const std::uint64_t precise = render_schedule(test, true);
    EXPECT_EQ(single, kExpected[i].single);
    EXPECT_EQ(precise, kExpected[i].precise);
  }
}

// A filter driven by both solvers in turn (the fast one keeps no
// e^(-2|y|) to start from) gives every bit and count of one that starts each
// solve afresh, as the ladder did before it kept its stage values.
TEST(LadderBits, SolversTakingTurnsKeepTheBitsOfFreshStarts) {
  for (const Case& test : kCases) {
    SCOPED_TRACE(test.name);
    // Both filters see the same settings and input. The update runs once, before the loop, so what
    // the solvers carry from one sample to the next is the only difference between them.
    LadderFilter kept = ladder_new(48000.0f);
    LadderFilter fresh = ladder_new(48000.0f);
    const LadderSettings<float> settings{
        static_cast<float>(test.cutoff), static_cast<float>(test.resonance),
        static_cast<float>(test.drive), static_cast<float>(test.saturation),
        static_cast<float>(test.compensation)};
    ladder_update_single(kept, settings);
    ladder_update_single(fresh, settings);
    std::uint64_t seed = 99;
    for (int n = 0; n < 2000; ++n) {
      const double x = signal_at(test.signal, n, seed);
      // Has to be cleared before each solve, because the solvers may leave a start behind for the
      // next one. The field of kept is left alone, and that is the path being compared.
      fresh.start = LadderStart::None;
      BitsHash a;
      BitsHash b;
      // The order is single, single, double, so each solver meets stage values left by the other,
      // and the single one also follows itself.
      if (n % 3 == 2) {
        const LadderTaps<double> ta = ladder_process_double(kept, x);
        const LadderTaps<double> tb = ladder_process_double(fresh, x);
        for (int i = 0; i < 4; ++i) {
          a.add(ta.lowpass[i]);
          b.add(tb.lowpass[i]);
        }
      } else {
        const LadderTaps<float> ta = ladder_process_single(kept, static_cast<float>(x));
        const LadderTaps<float> tb = ladder_process_single(fresh, static_cast<float>(x));
        for (int i = 0; i < 4; ++i) {
          a.add(ta.lowpass[i]);
          b.add(tb.lowpass[i]);
        }
      }
      ASSERT_EQ(a.value, b.value) << n;
      ASSERT_EQ(kept.s, fresh.s) << n;
      ASSERT_EQ(kept.y, fresh.y) << n;
      ASSERT_EQ(kept.iterations, fresh.iterations) << n;
      // Compared as bits: two NaNs of the same pattern count as equal and zeros of opposite sign
      // do not, the reverse of what == gives.
      ASSERT_EQ(std::bit_cast<std::uint64_t>(kept.residual),
                std::bit_cast<std::uint64_t>(fresh.residual))
          << n;
      ASSERT_EQ(kept.non_converged_count, fresh.non_converged_count) << n;
      ASSERT_EQ(kept.sanitized_count, fresh.sanitized_count) << n;
    }
  }
}

// The slope response of the taps' precision.
float tap_row_response(const LadderTaps<float>& taps, LadderMode mode, float slope) {
  // The overloads give both precisions one name, so the templates below can call the float or the
  // double response without a branch.
  return ladder_slope_response(taps, mode, slope);
}
double tap_row_response(const LadderTaps<double>& taps, LadderMode mode, double slope) {
  return ladder_response_precise(taps, mode, slope);
}

// A lowpass response asks for every tap but the 6, 12 and 18 dB highpass
// ones: the taps it reads, the stages and the counts keep the bits of a
// render that computes all ten, in both solvers.
template <class Real>
void expect_lowpass_response_bits(const Case& test) {
  LadderFilter every = ladder_new(48000.0f);
  LadderFilter lowpass = ladder_new(48000.0f);
  std::uint64_t seed = 12345;
  // Widening a float to double is exact and keeps the sign of a zero, so one lambda serves both
  // precisions without losing a difference.
  const auto bits = [](Real value) { return std::bit_cast<std::uint64_t>(double{value}); };
  for (int n = 0; n < 6000; ++n) {
    const LadderSettings<Real> settings{
        static_cast<Real>(test.cutoff), static_cast<Real>(test.resonance),
        static_cast<Real>(test.drive), static_cast<Real>(test.saturation),
        static_cast<Real>(test.compensation)};
    const double x = signal_at(test.signal, n, seed);
    LadderTaps<Real> a;
    LadderTaps<Real> b;
    if constexpr (std::is_same_v<Real, float>) {
      ladder_update_single(every, settings);
      ladder_update_single(lowpass, settings);
      a = ladder_process_single(every, static_cast<float>(x));
      b = ladder_process_single(lowpass, static_cast<float>(x),
                                ladder_taps_for(LadderMode::Lowpass));
    } else {
      ladder_update_double(every, settings);
      ladder_update_double(lowpass, settings);
      a = ladder_process_double(every, x);
      b = ladder_process_double(lowpass, x, ladder_taps_for(LadderMode::Lowpass));
    }
    for (int i = 0; i < 4; ++i) ASSERT_EQ(bits(a.lowpass[i]), bits(b.lowpass[i])) << n;
    // A tap that was not asked for must read as positive zero, not as a leftover or an undefined
    // value.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(bits(b.highpass[i]), bits(Real(0))) << n;
    ASSERT_EQ(bits(a.highpass[3]), bits(b.highpass[3])) << n;
    ASSERT_EQ(bits(a.bandpass2), bits(b.bandpass2)) << n;
    ASSERT_EQ(bits(a.bandpass4), bits(b.bandpass4)) << n;
    // The slopes cover exact taps and blends: 9.5 dB gives position 0.583, between the first two
    // taps, and 17.25 dB gives 1.875, between the second and third.
    for (const Real slope : {Real(6), Real(9.5), Real(12), Real(17.25), Real(24)}) {
      ASSERT_EQ(bits(tap_row_response(a, LadderMode::Lowpass, slope)),
                bits(tap_row_response(b, LadderMode::Lowpass, slope)))
          << n;
    }
    // Leaving taps out may change what is returned but not the solve, so the state carried to the
    // next sample has to match as well.
    ASSERT_EQ(every.s, lowpass.s) << n;
    ASSERT_EQ(every.y, lowpass.y) << n;
    ASSERT_EQ(every.iterations, lowpass.iterations) << n;
    ASSERT_EQ(every.non_converged_count, lowpass.non_converged_count) << n;
    ASSERT_EQ(every.sanitized_count, lowpass.sanitized_count) << n;
  }
  // A highpass response reads the taps that the lowpass set leaves out, so it must ask for the
  // full set.
  EXPECT_EQ(ladder_taps_for(LadderMode::Highpass), LadderTapSet::All);
}

TEST(LadderBits, ALowpassResponseKeepsTheBitsOfTheTapsItReads) {
  for (const Case& test : kCases) {
    SCOPED_TRACE(test.name);
    expect_lowpass_response_bits<float>(test);
    expect_lowpass_response_bits<double>(test);
  }
}

// The slope response as it was written before it truncated the blend
// position: the floor of the clamped position, saturated into 0 ..= 3.
template <class Real>
Real floored_slope_response(const LadderTaps<Real>& taps, LadderMode mode, Real slope) {
  // A non-finite slope becomes 24, minus infinity included, whereas a finite slope below the range
  // becomes 6.
  const Real clamped = std::isfinite(slope) ? std::clamp(slope, Real(6), Real(24)) : Real(24);
  const Real p = clamped / Real(6) - Real(1);
  const Real floor = std::floor(p);
  // The position p runs from 0 to 3. A slope of 15 gives p = 1.5 and i = 1, so the result lies
  // halfway between row[1] and row[2].
  const unsigned i = std::min(floor <= Real(0) ? 0u : static_cast<unsigned>(floor), 3u);
  const std::array<Real, 4>& row = mode == LadderMode::Highpass ? taps.highpass : taps.lowpass;
  // At 24 dB i is 3, and the inner min keeps the upper index at 3 instead of reading past the row.
  // The difference is then zero and the last tap is returned.
  return row[i] + (row[std::min(i, 2u) + 1] - row[i]) * (p - static_cast<Real>(i));
}

template <class Real>
void expect_floored_slope_bits() {
  const Real nan = std::numeric_limits<Real>::quiet_NaN();
  const Real inf = std::numeric_limits<Real>::infinity();
  LadderTaps<Real> taps;
  // The negative zero in the last tap makes the 24 dB end sensitive to the arithmetic: the blend
  // adds a positive zero and yields 0.0, while returning the tap directly would yield -0.0.
  taps.lowpass = {Real(0.75), Real(-0.5), Real(0.125), -Real(0)};
  taps.highpass = {Real(-0.3), Real(0.9), Real(-0.0625), Real(0.4)};
  taps.bandpass2 = Real(0);
  taps.bandpass4 = Real(0);
  std::vector<Real> slopes = {nan, inf, -inf, Real(-3), Real(0), Real(5.999), Real(30), Real(24)};
  // Walks the range in about 1800 steps of 0.01.
  for (Real slope = Real(6); slope <= Real(24);
       slope = std::nextafter(slope, Real(25)) + Real(0.01)) {
    slopes.push_back(slope);
  }
  // Neighbours one representable step to either side of the tap slopes, where truncation and floor
  // have to pick the same index, and just beyond both ends of the clamp.
  for (const Real edge : {Real(6), Real(12), Real(18), Real(24)}) {
    slopes.push_back(std::nextafter(edge, Real(0)));
    slopes.push_back(std::nextafter(edge, Real(30)));
  }
  for (const LadderMode mode : {LadderMode::Lowpass, LadderMode::Highpass}) {
    for (const Real slope : slopes) {
      const auto bits = [](Real value) { return std::bit_cast<std::uint64_t>(double{value}); };
      const Real actual = tap_row_response(taps, mode, slope);
      ASSERT_EQ(bits(actual), bits(floored_slope_response(taps, mode, slope))) << slope;
    }
  }
}

TEST(LadderBits, TheSlopeResponseKeepsTheBitsOfItsFlooredBlend) {
  expect_floored_slope_bits<float>();
  expect_floored_slope_bits<double>();
}

}  // namespace
}  // namespace veltrane::filter
