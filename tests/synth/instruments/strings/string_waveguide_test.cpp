#include "core/synth/instruments/strings/string_waveguide.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "core/synth/instruments/strings/pluck_model.hpp"
#include "tests/synth/instruments/strings/string_test_signals.hpp"

namespace veltrane::synth {
namespace {

std::vector<float> ring_waveguide(StringWaveguide& string, std::size_t frames) {
  std::vector<float> out(frames);
  for (float& sample : out) sample = string.tick().sample;
  return out;
}

double key_hz(int key) { return 440.0 * std::exp2((key - 69) / 12.0); }

// The loop's whole delay, its filters' phase delays and the allpass fraction
// add up to the period: the fundamental lands on the key.
TEST(StringWaveguide, PlucksSoundAtTheKeysFrequency) {
  for (const float rate : {44100.0f, 48000.0f, 96000.0f}) {
    for (int key = 30; key <= 100; key += 5) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, key " << key);
      StringWaveguide string(rate, 20.0f, 0);
      string.set_damping(0.35f * 0.6f);
      string.set_decay_time(20.0f);
      string.excite(static_cast<float>(key_hz(key)), 1.0f, 0.8f, 0.2f);
      const std::vector<float> out = ring_waveguide(string, 1 << 16);
      const double peak = test::spectral_peak_hz(out, rate, key_hz(key) * 0.9, key_hz(key) * 1.1);
      EXPECT_NEAR(1200.0 * std::log2(peak / key_hz(key)), 0.0, 2.0);
    }
  }
}

// The compensated loop gain of a damping d loop at frequency w, as the
// decay asks for it, before any bound.
double unbounded_gain(double frequency, double rate, double d, double decay) {
  const double w = 2.0 * 3.14159265358979 * frequency / rate;
  const double r = 1.0 - 0.01 * w;
  const double s = std::pow(std::sin(w / 2.0), 2.0);
  const double m = (1.0 + r) * std::sqrt(s) / std::sqrt(4.0 * r * s + (0.01 * w) * (0.01 * w)) *
                   (1.0 - d) / std::sqrt(4.0 * d * s + (1.0 - d) * (1.0 - d));
  return std::pow(10.0, -3.0 / (decay * frequency)) / std::max(m, 0.25);
}

TEST(StringWaveguide, TheFundamentalFallsSixtyDecibelsInTheDecayTime) {
  constexpr float kRate = 48000.0f;
  constexpr double kHz = 220.0;
  int measured = 0;
  for (const float damping : {0.0f, 0.35f, 1.0f}) {
    for (const float decay : {0.5f, 2.5f, 8.0f}) {
      SCOPED_TRACE(testing::Message() << "damping " << damping << ", decay " << decay);
      StringWaveguide string(kRate, 20.0f, 0);
      string.set_damping(damping * 0.6f);
      string.set_decay_time(decay);
      string.excite(kHz, 1.0f, 0.8f, 0.2f);
      if (string.loop_gain() < unbounded_gain(kHz, kRate, damping * 0.6, decay) * (1.0 - 1e-6)) {
        continue;  // the stability bound holds the gain below the decay's
      }
      ++measured;
      const double span = std::min(0.6 * decay, 3.0);
      const std::vector<float> out =
          ring_waveguide(string, static_cast<std::size_t>((span + 0.1) * kRate));
      const double t60 = test::sixty_db_time(out, kHz, kRate, 0.02, span, 4096);
      EXPECT_NEAR(t60, decay, 0.1 * decay);
    }
  }
  EXPECT_GE(measured, 6);
}

TEST(StringWaveguide, AReleasedPluckRingsOutInEightyMilliseconds) {
  constexpr float kRate = 48000.0f;
  PluckVoice voice(kRate, sanitise_pluck_settings(PluckConfig{2.5f, 0.35f, 0.8f, 0.2f, 1.0f}));
  voice.start_key(69, 0.0f, 1.0f);
  std::vector<float> left(4800), right(4800);
  voice.render(left, right, left.size());
  voice.release();
  std::vector<float> tail(4800, 0.0f), other(4800, 0.0f);
  voice.render(tail, other, tail.size());
  EXPECT_NEAR(test::sixty_db_time(tail, 440.0, kRate, 0.0, 0.07, 1024), 0.08, 0.012);
}

// Harmonics with a node at the pick point are weakly excited. One period of
// noise is combed without wrapping around the loop, so the notch is partial;
// averaged over many plucks it still shows against the neighbours.
double pick_notch_ratio(float pick, int harmonic) {
  constexpr float kRate = 48000.0f;
  double notch = 0.0;
  double neighbours = 0.0;
  for (std::uint32_t seed = 1; seed <= 64; ++seed) {
    StringWaveguide string(kRate, 20.0f, seed * 2654435761u);
    string.set_damping(0.0f);
    string.set_decay_time(5.0f);
    string.excite(375.0f, 1.0f, 1.0f, pick);
    const std::vector<float> out = ring_waveguide(string, 4096);
    const auto power = [&](int h) {
      return std::pow(test::tone_amplitude(out, 0, 4096, 375.0 * h, kRate), 2.0);
    };
    notch += power(harmonic);
    neighbours += 0.5 * (power(harmonic - 1) + power(harmonic + 1));
  }
  return std::sqrt(notch / neighbours);
}

TEST(StringWaveguide, APickAtAQuarterLeavesOutEveryFourthHarmonic) {
  for (const int harmonic : {4, 8}) {
    SCOPED_TRACE(harmonic);
    EXPECT_LT(pick_notch_ratio(0.25f, harmonic), 0.5);
    EXPECT_GT(pick_notch_ratio(0.3f, harmonic), 0.6);
  }
}

TEST(StringWaveguide, EdgeCases) {
  StringWaveguide string(48000.0f, 20.0f, 0);
  EXPECT_EQ(string.capacity(), 2432u);
  EXPECT_EQ(string.frequency(), 220.0f);

  string.excite(9000.0f, 1.0f, 0.8f, 0.2f);
  EXPECT_EQ(string.frequency(), 6000.0f);
  string.excite(1.0f, 1.0f, 0.8f, 0.2f);
  EXPECT_EQ(string.frequency(), 20.0f);
  EXPECT_LT(string.delay_length(), string.capacity());

  // The noise is xorshift32 from the default seed, low half then high half,
  // carried from one pluck to the next; a clear restarts it.
  StringWaveguide fresh(48000.0f, 20.0f, 0);
  fresh.excite(440.0f, 1.0f, 1.0f, 0.0f);
  const std::size_t n = fresh.delay_length();
  std::vector<double> noise;
  std::uint32_t x = 795749149;
  while (noise.size() < n) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    noise.push_back(-1.0 + (x & 0xffff) / 32768.0);
    if (noise.size() < n) noise.push_back(-1.0 + (x >> 16) / 32768.0);
  }
  EXPECT_EQ(fresh.noise_state(), x);
  double mean = 0.0;
  for (double v : noise) mean += v;
  mean /= static_cast<double>(n);
  // The excitation buffer keeps the noise after the brightness filter.
  const double pole =
      std::exp(-2.0 * 3.14159265358979 * 200.0 * std::pow(0.45 * 48000 / 200, 1.0) / 48000.0);
  double e = 0.0;
  for (std::size_t q = 0; q < n; ++q) {
    e = pole * e + (1.0 - pole) * (noise[q] - mean);
    ASSERT_NEAR(fresh.excitation()[q], e, 1e-5) << q;
  }
  fresh.clear();
  EXPECT_EQ(fresh.noise_state(), 795749149u);
  EXPECT_EQ(fresh.energy(), 0.0f);
}

TEST(StringWaveguide, NonFiniteExcitationsTakeTheDefaults) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  StringWaveguide given(48000.0f, 20.0f, 0);
  given.excite(nan, nan, nan, nan);
  StringWaveguide defaults(48000.0f, 20.0f, 0);
  defaults.excite(220.0f, 1.0f, 0.8f, 0.2f);
  EXPECT_EQ(given.frequency(), 220.0f);
  EXPECT_EQ(std::memcmp(given.delay_line().data(), defaults.delay_line().data(),
                        given.capacity() * sizeof(float)),
            0);
  // A pick at the far end is kept inside the period.
  StringWaveguide far(48000.0f, 20.0f, 0);
  far.excite(440.0f, 1.0f, 0.8f, 1.0f);
  EXPECT_GT(far.energy(), 0.0f);
  for (const float sample : far.delay_line()) ASSERT_TRUE(std::isfinite(sample));
}

// Whatever the tuning, the loop never gains energy.
TEST(StringWaveguide, NoSettingGrowsTheLoop) {
  constexpr float kRate = 48000.0f;
  for (const float hz : {20.0f, 97.0f, 1000.0f, 6000.0f}) {
    for (const float damping : {0.0f, 0.3f, 0.6f}) {
      for (const float decay : {0.05f, 2.5f, 20.0f}) {
        SCOPED_TRACE(testing::Message() << hz << " Hz, damping " << damping << ", decay " << decay);
        StringWaveguide string(kRate, 20.0f, 0);
        string.set_damping(damping);
        string.set_decay_time(decay);
        string.excite(hz, 1.0f, 1.0f, 0.5f);
        double first = 0.0;
        for (int second = 0; second < 20; ++second) {
          double sum = 0.0;
          for (int i = 0; i < 48000; ++i) {
            const float s = string.tick().sample;
            sum += double{s} * s;
          }
          if (second == 0) first = sum;
          ASSERT_LE(sum, first * 1.0001 + 1e-30) << second;
        }
      }
    }
  }
}

}  // namespace
}  // namespace veltrane::synth
