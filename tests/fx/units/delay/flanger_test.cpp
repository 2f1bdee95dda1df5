#include "core/fx/units/delay/flanger.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

#include "tests/fx/units/delay/tone_peak.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::fx {
namespace {

struct FlangerValues {
  double lfo_rate = 0.24, base_ms = 1, depth_ms = 0, feedback = 0, damping_hz = 172800, phase = 90,
         invert = 0, mix = 0.5;
  std::array<double, kFlangerValueCount> array() const {
    return {lfo_rate, base_ms, depth_ms, feedback, damping_hz, phase, invert, mix};
  }
};

Flanger make_flanger(const FlangerValues& values, double rate = 48000) {
  auto layout = flanger_layout(rate);
  EXPECT_TRUE(layout.has_value());
  const auto all = values.array();
  return flanger_new(*layout, all);
}

std::vector<float> impulse_response(Flanger& unit, int frames) {
  std::vector<float> out;
  for (int n = 0; n < frames; ++n) {
    out.push_back(flanger_process(unit, n == 0 ? 1.0f : 0.0f, 0.0f)[0]);
  }
  return out;
}

// Without modulation or feedback the flanger is the comb (1 + z^-d) / 2, its
// notches at odd multiples of rate / 2d; inverting the wet signal gives
// (1 - z^-d) / 2, which swaps notches and peaks.
TEST(Flanger, StaticCombAndItsInversion) {
  for (const double invert : {0.0, 1.0}) {
    Flanger unit = make_flanger({.invert = invert});
    const std::vector<float> response = impulse_response(unit, 200);
    for (int n = 0; n < 200; ++n) {
      const float expected = n == 0 ? 0.5f : n == 48 ? (invert == 0 ? 0.5f : -0.5f) : 0.0f;
      ASSERT_EQ(response[n], expected) << n << " invert " << invert;
    }
  }
}

// At a fractional delay d the spectrum of the impulse response still follows
// |1 + z^-d| / 2: notches at odd multiples of rate / 2d, peaks at multiples of
// rate / d; the inverted wet signal follows |1 - z^-d| / 2.
TEST(Flanger, CombResponseAtAFractionalDelay) {
  const double d = 1.01 * 48;  // 48.48 frames
  for (const double invert : {0.0, 1.0}) {
    Flanger unit = make_flanger({.base_ms = 1.01, .invert = invert});
    const std::vector<float> response = impulse_response(unit, 512);
    const auto reference = [&](double f) {
      const std::complex<double> z = std::polar(1.0, -2 * std::numbers::pi * f * d / 48000);
      return std::abs(1.0 + (invert == 0 ? 1.0 : -1.0) * z) / 2;
    };
    for (double f = 20; f < 4000; f += 37) {
      EXPECT_NEAR(test_tone::response_at(response, f, 48000), reference(f), 0.01) << f;
    }
    const double notch = 48000 / (2 * d);
    const double peak = 48000 / d;
    for (const int k : {1, 3, 5}) {
      const double at_notch = test_tone::response_at(response, k * notch, 48000);
      EXPECT_LT(invert == 0 ? at_notch : 1 - at_notch, 0.01) << k << " invert " << invert;
    }
    for (const int k : {1, 2, 3}) {
      const double at_peak = test_tone::response_at(response, k * peak, 48000);
      EXPECT_LT(invert == 0 ? 1 - at_peak : at_peak, 0.01) << k << " invert " << invert;
    }
  }
}

TEST(Flanger, NegativeFeedbackReturnsTheDampedRepeatInverted) {
  Flanger unit = make_flanger({.feedback = -0.95, .mix = 1});
  const std::vector<float> response = impulse_response(unit, 100);
  EXPECT_EQ(response[48], 1.0f);
  EXPECT_LT(response[96], -0.5f);
}

TEST(Flanger, DepthIsLimitedToKeepTwoFrames) {
  // 0.4 ms at 8 kHz is 3.2 frames: a depth of 8 ms swings by 1.2 frames only,
  // so the read never comes closer than 2 frames.
  // A ramp input shows the read delay: cubic reads of a ramp are exact.
  Flanger unit = make_flanger({.lfo_rate = 8, .base_ms = 0.4, .depth_ms = 8, .mix = 1}, 8000);
  double lowest = 100, highest = 0;
  for (int n = 0; n < 4000; ++n) {
    const float out = flanger_process(unit, static_cast<float>(n), 0)[0];
    if (n < 10) continue;
    const double delay = n - static_cast<double>(out);
    lowest = std::min(lowest, delay);
    highest = std::max(highest, delay);
  }
  EXPECT_NEAR(lowest, 2.0, 1e-3);
  EXPECT_NEAR(highest, 4.4, 1e-3);
}

TEST(Flanger, MixZeroPassesTheInputAndTheTailEndsInSilence) {
  Flanger dry = make_flanger({.feedback = 0.9, .mix = 0});
  for (int n = 0; n < 1000; ++n) {
    const float in = static_cast<float>(std::sin(n * 0.03)) * 0.4f;
    const auto out = flanger_process(dry, in, -in);
    ASSERT_EQ(out[0], in);
    ASSERT_EQ(out[1], -in);
  }
  Flanger unit = make_flanger({.depth_ms = 2.9, .feedback = 0.95, .damping_hz = 7000});
  EXPECT_TRUE(flanger_is_silent(unit));
  for (int n = 0; n < 500; ++n) flanger_process(unit, 0.5f, -0.5f);
  EXPECT_FALSE(flanger_is_silent(unit));
  int frames = 0;
  while (!flanger_is_silent(unit) && frames < 10000000) {
    flanger_process(unit, 0, 0);
    ++frames;
  }
  EXPECT_TRUE(flanger_is_silent(unit));
  for (int n = 0; n < 500; ++n) flanger_process(unit, 0.5f, -0.5f);
  flanger_reset(unit);
  EXPECT_TRUE(flanger_is_silent(unit));
  EXPECT_EQ(unit.phase, 0);
}

TEST(Flanger, AudioThreadOperationsDoNotAllocate) {
  Flanger unit = make_flanger({.depth_ms = 2, .feedback = 0.5});
  const auto changed = FlangerValues{.depth_ms = 3, .damping_hz = 3000, .phase = 45}.array();
  test::RealTimeScope real_time;
  for (int n = 0; n < 256; ++n) flanger_process(unit, 0.5f, -0.5f);
  flanger_set_parameters(unit, changed);
  flanger_process(unit, 0.5f, -0.5f);
  flanger_reset(unit);
  (void)flanger_is_silent(unit);
}

TEST(Flanger, BlocksGiveTheFramesBitsForEveryStartingPhase) {
  // A phase within a turn takes the shorter sines and cosines; one past a
  // turn or a negative one the general ones, until the wrap brings it back.
  const FlangerValues values{
      .lfo_rate = 3, .base_ms = 2, .depth_ms = 1.5, .feedback = 0.6, .damping_hz = 9000};
  const std::array<std::size_t, 6> sizes{64, 1, 7, 256, 33, 5};
  constexpr std::size_t kFrames = 4000;
  std::vector<float> input(2 * kFrames);
  std::uint32_t seed = 99;
  for (float& x : input) {
    seed = seed * 1664525u + 1013904223u;
    x = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
  }
  for (const double start : {0.0, 0.999, 1.25, -0.01}) {
    Flanger framed = make_flanger(values);
    Flanger blocked = make_flanger(values);
    framed.phase = start;
    blocked.phase = start;
    std::vector<float> block = input;
    for (std::size_t at = 0, m = 0; at < kFrames; ++m) {
      const std::size_t count = std::min(sizes[m % sizes.size()], kFrames - at);
      flanger_process_block(blocked, block.data() + 2 * at, count);
      at += count;
    }
    for (std::size_t n = 0; n < kFrames; ++n) {
      const auto y = flanger_process(framed, input[2 * n], input[2 * n + 1]);
      ASSERT_EQ(std::bit_cast<std::uint32_t>(y[0]), std::bit_cast<std::uint32_t>(block[2 * n]))
          << start << " frame " << n;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(y[1]), std::bit_cast<std::uint32_t>(block[2 * n + 1]))
          << start << " frame " << n;
    }
    EXPECT_EQ(std::bit_cast<std::uint64_t>(framed.phase),
              std::bit_cast<std::uint64_t>(blocked.phase))
        << start;
  }
}

}  // namespace
}  // namespace veltrane::fx
