// The exact millisecond-to-sample conversion against GMP rationals: random
// binary32 times, offsets and rates, and the values at the edges of its
// clamps.
#include "core/synth/nodes/trigger_delay/trigger_time.hpp"

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>

namespace veltrane::synth {
namespace {

// Checks the millisecond-to-sample conversion against a reference computed in exact rationals. A
// converter is built from a sample rate and then turns a time and an offset into a whole number of
// samples, rounded up. Fixed examples and rate limits come first, then 20000 random draws that
// must match the reference exactly.
constexpr float kTriggerTimeNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kTriggerTimeInf = std::numeric_limits<float>::infinity();

// ceil(rate x clamp(ms + offset, 0, 60000) / 1000) in rationals, with the
// conversion's own fallbacks for its inputs.
std::uint64_t reference_samples(float rate, float ms, float offset) {
  // A non-finite rate falls back to 48000, while a finite one is clamped to the nearest bound.
  const float r = std::isfinite(rate) ? std::clamp(rate, 8000.0f, 1536000.0f) : 48000.0f;
  const float o = std::isfinite(offset) ? std::clamp(offset, -60000.0f, 60000.0f) : 0.0f;
  const float t = std::isfinite(ms) ? std::clamp(ms, 0.0f, 60000.0f) : 0.0f;
  // The sum must be exact because the ceiling reacts to any excess: at 48 kHz, 1 ms plus 1e-45 ms
  // is just over 48 samples and gives 49, where a rounded sum would give 48.
  mpq_class total = mpq_class(t) + mpq_class(o);
  if (total < 0) total = 0;
  if (total > 60000) total = 60000;
  const mpq_class samples = mpq_class(r) * total / 1000;
  mpz_class ceiling;
  mpz_cdiv_q(ceiling.get_mpz_t(), samples.get_num_mpz_t(), samples.get_den_mpz_t());
  return ceiling.get_ui();
}

float random_float(std::mt19937& random, float lower, float upper) {
  // Random bit patterns reach subnormals and every binade, not just the
  // large values a uniform draw favours.
  for (;;) {
    // Draws outside the range are thrown away, so the range must hold a fair share of all bit
    // patterns. The rate range spans under 8 of the 256 exponents with one sign, or about one draw
    // in 68.
    const float value = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
    if (std::isfinite(value) && value >= lower && value <= upper) return value;
  }
}

TEST(TriggerTime, ExamplesAtFortyEightKilohertz) {
  const TriggerTimeConverter converter = trigger_time_converter_new(48000.0f);
  struct Case {
    float ms, offset;
    std::uint64_t samples;
  };
  // The sum is clamped as well as its parts: 59999 + 5 gives 60000 ms, or 2880000 samples. The
  // smallest subnormal offset still rounds up to 1.
  const Case cases[] = {
      {1, 0, 48},
      {0.01f, 0, 1},
      {5, -10, 0},
      {0, 0, 0},
      {10, 0, 480},
      {60000, 0, 2880000},
      {60000, 60000, 2880000},
      {1, kTriggerTimeNaN, 48},
      {1, -kTriggerTimeInf, 48},
      {59999, 5, 2880000},
      {0, 1e-45f, 1},
      {30000, -29999, 48},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trigger_time_samples(converter, c.ms, c.offset), c.samples)
        << c.ms << " + " << c.offset;
  }
}

TEST(TriggerTime, ConverterRateIsClamped) {
  EXPECT_EQ(trigger_time_converter_new(kTriggerTimeNaN).rate, 48000.0f);
  EXPECT_EQ(trigger_time_converter_new(100.0f).rate, 8000.0f);
  EXPECT_EQ(trigger_time_converter_new(kTriggerTimeInf).rate, 48000.0f);
  EXPECT_EQ(trigger_time_converter_new(4e6f).rate, 1536000.0f);
  // The longest time at the highest rate.
  EXPECT_EQ(trigger_time_samples(trigger_time_converter_new(4e6f), 60000, 0), 92160000u);
}

TEST(TriggerTime, RandomPairsEqualTheExactCeiling) {
  std::mt19937 random(1217);
  std::uniform_real_distribution<float> uniform_ms(0.0f, 60000.0f);
  std::uniform_real_distribution<float> uniform_offset(-60000.0f, 60000.0f);
  std::uniform_real_distribution<float> uniform_rate(8000.0f, 1536000.0f);
  for (int i = 0; i < 20000; ++i) {
    const float rate =
        i % 3 == 0 ? random_float(random, 8000.0f, 1536000.0f) : uniform_rate(random);
    const TriggerTimeConverter converter = trigger_time_converter_new(rate);
    float ms = 0, offset = 0;
    // The rate source repeats every 3 rounds and the pair kind every 4, so all twelve combinations
    // occur.
    switch (i % 4) {
      case 0:
        ms = random_float(random, 0.0f, 60000.0f);
        offset = random_float(random, -60000.0f, 60000.0f);
        break;
      case 1:
        ms = uniform_ms(random);
        offset = uniform_offset(random);
        break;
      case 2:
        // Near-cancelling pairs.
        ms = uniform_ms(random);
        // The offset is one float step away from -ms. Stepping towards 0 leaves a tiny positive
        // sum that must round up to at least 1 sample; stepping towards 1e9 leaves a negative sum
        // that must give 0.
        offset = -std::nextafter(ms, i % 8 == 2 ? 0.0f : 1e9f);
        break;
      default:
        ms = std::round(uniform_ms(random));
        offset = 0;
        break;
    }
    ASSERT_EQ(trigger_time_samples(converter, ms, offset), reference_samples(rate, ms, offset))
        << rate << " Hz, " << ms << " + " << offset;
  }
}

}  // namespace
}  // namespace veltrane::synth
