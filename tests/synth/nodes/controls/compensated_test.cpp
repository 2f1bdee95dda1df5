#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "core/synth/nodes/controls/control_recurrence.hpp"

namespace veltrane::synth {
namespace {

// (high + low) x 2^-512 rounded once to the nearest double, ties to even, for
// |high| <= 2^-510, by integer arithmetic: both parts as integer multiples of
// the smaller part's unit (the cases keep the sum within 122 bits), then the
// sum rounded to multiples of 2^-562, which is 2^-1074 once scaled down.
double exact_read_out(double high, double low) {
  int high_exponent = 0;
  int low_exponent = 0;
  const auto high_mantissa =
      static_cast<__int128>(std::ldexp(std::frexp(high, &high_exponent), 53));
  const auto low_mantissa = static_cast<__int128>(std::ldexp(std::frexp(low, &low_exponent), 53));
  high_exponent -= 53;
  low_exponent -= 53;
  const int common = low == 0.0 ? high_exponent : std::min(high_exponent, low_exponent);
  EXPECT_LE(high_exponent - common, 72);
  __int128 sum = high_mantissa << (high_exponent - common);
  if (low != 0.0) sum += low_mantissa << (low_exponent - common);
  const int shift = -562 - common;
  __int128 quotient = 0;
  if (shift <= 0) {
    quotient = sum << -shift;
  } else if (shift < 125) {
    quotient = sum >> shift;  // floor
    const __int128 remainder = sum - (quotient << shift);
    const __int128 half = static_cast<__int128>(1) << (shift - 1);
    if (remainder > half || (remainder == half && (quotient & 1) != 0)) ++quotient;
  }
  const double result = std::ldexp(static_cast<double>(quotient), -1074);
  // A negative value rounded to zero is -0.
  return std::copysign(result, high != 0.0 ? high : low);
}

TEST(CompensatedReadOut, AboveTheFloorIsHighScaledDown) {
  EXPECT_EQ(compensated_read_out(std::ldexp(1.0, 512) * 0.3, 0.0), 0.3);
  EXPECT_EQ(compensated_read_out(-std::ldexp(1.0, 600), 0.0), -std::ldexp(1.0, 88));
}

TEST(CompensatedReadOut, SubnormalResultsAreRoundedOnce) {
  const double quantum = std::ldexp(1.0, -562);  // 2^-1074 once scaled down
  struct Case {
    double high;
    double low;
  };
  std::vector<Case> cases = {
      {5 * quantum / 2, 0.0},                          // tie, to even: 2
      {7 * quantum / 2, 0.0},                          // tie, to even: 4
      {5 * quantum / 2, std::ldexp(1.0, -610)},        // just above the tie: 3
      {5 * quantum / 2, -std::ldexp(1.0, -610)},       // just below the tie: 2
      {-5 * quantum / 2, -std::ldexp(1.0, -610)},      // negative, above the tie
      {std::ldexp(1.0, -511), std::ldexp(1.0, -580)},  // largest range, normal result
      {std::ldexp(1.0, -600), 0.0},                    // rounds to zero
      {quantum / 2, std::ldexp(1.0, -620)},            // half a quantum and a bit
  };
  std::mt19937_64 random(7);
  std::uniform_int_distribution<int> exponent(-620, -512);
  std::uniform_real_distribution<double> unit(1.0, 2.0);
  for (int i = 0; i < 2000; ++i) {
    const double high = std::ldexp(unit(random), exponent(random)) * (i % 2 ? -1 : 1);
    int high_exponent = 0;
    std::frexp(high, &high_exponent);
    // |low| below half an ulp of high.
    const double low = std::ldexp(unit(random), high_exponent - 55 - (i % 13)) * (i % 3 ? 1 : -1);
    cases.push_back({high, low});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hexfloat << c.high << " + " << c.low);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(compensated_read_out(c.high, c.low)),
              std::bit_cast<std::uint64_t>(exact_read_out(c.high, c.low)));
  }
  EXPECT_EQ(compensated_read_out(5 * quantum / 2, 0.0), std::ldexp(2.0, -1074));
  EXPECT_EQ(compensated_read_out(5 * quantum / 2, std::ldexp(1.0, -610)), std::ldexp(3.0, -1074));
}

ControlRecurrence compensated_node(std::vector<ParameterDescriptor>& catalogue, double initial,
                                   float smoothing_ms) {
  catalogue.assign(1, ParameterDescriptor{});
  catalogue[0].smoothing_ms = smoothing_ms;
  static std::vector<double> authored;
  authored.assign(1, initial);
  ControlStorageRow row;
  row.precision = SmootherPrecision::Compensated;
  row.smoother_count = 1;
  row.value_count = 1;
  row.wide_slots = true;
  row.wide_slot_count = 1;
  return build_control_recurrence(catalogue, 48000.0f, std::span<const double>(authored), row);
}

TEST(CompensatedSmoother, SettlesExactlyOnItsTargetThenLeavesTheSet) {
  const double targets[] = {0.1, -1234.5678, 1.0e-300, 3.0e38, 1.0 / 3.0};
  for (const double target : targets) {
    SCOPED_TRACE(target);
    std::vector<ParameterDescriptor> catalogue;
    ControlRecurrence recurrence = compensated_node(catalogue, 0.7, 0.5f);
    control_recurrence_apply_wide(recurrence, nullptr, {});
    ASSERT_FALSE(recurrence.any_active());
    control_recurrence_set_target(recurrence, 0, ParameterValue::binary64(target));
    int steps = 0;
    while (recurrence.any_active() && steps < 100000) {
      control_recurrence_apply_wide(recurrence, nullptr, {});
      ++steps;
    }
    ASSERT_FALSE(recurrence.any_active());
    EXPECT_EQ(std::bit_cast<std::uint64_t>((*recurrence.wide_values)[0]),
              std::bit_cast<std::uint64_t>(target));
    const CompensatedSmoother& smoother = std::get<2>(recurrence.smoothers)[0];
    EXPECT_EQ(smoother.current_high, std::ldexp(target, 512));
    EXPECT_EQ(smoother.current_low, 0.0);
    EXPECT_EQ(recurrence.values[0], static_cast<float>(target));
  }
}

TEST(CompensatedSmoother, TracksTheExactOnePoleCurve) {
  // The double-double recurrence stays within a few ulps of the exact
  // geometric approach, where plain binary64 drifts further.
  std::vector<ParameterDescriptor> catalogue;
  ControlRecurrence recurrence = compensated_node(catalogue, 0.0, 5.0f);
  control_recurrence_set_target(recurrence, 0, ParameterValue::binary64(1.0));
  const long double coefficient = std::get<2>(recurrence.smoothers)[0].coefficient;
  long double exact = 0.0L;
  for (int step = 0; step < 1000; ++step) {
    control_recurrence_apply_wide(recurrence, nullptr, {});
    exact += coefficient * (1.0L - exact);
    ASSERT_NEAR((*recurrence.wide_values)[0], static_cast<double>(exact), 4e-16);
  }
}

}  // namespace
}  // namespace veltrane::synth
