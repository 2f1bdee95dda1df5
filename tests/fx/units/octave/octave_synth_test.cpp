// The octave synth's tracker and voices: the detector's plan and its
// incremental lag sums against a direct autocorrelation, locking, unlocking
// and release, glide, and the bit-exact dry path.
#include "core/fx/units/octave/octave_synth.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include "tests/fx/units/delay/tone_peak.hpp"

namespace veltrane::fx {
namespace {

using OctaveValues = std::array<double, kOctaveValueCount>;

// Descriptor order: dry, down one, down two, up, sub color, upper color, sub
// cut, voice cutoff, tracking low, high, confidence, floor, attack, release,
// glide.
constexpr OctaveValues kOctaveDefaults = {1,  0.55, 0.2,  0,   0.28, 0.38, 18, 2400,
                                          27, 350,  0.88, -48, 8,    100,  14};

// The phase comes from the absolute frame number, so a call that starts where the last one ended
// continues the same sine without a jump.
float octave_sine(double frequency, double amplitude, std::uint64_t n) {
  return static_cast<float>(
      amplitude * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(n) / 48000.0));
}

// Runs a sine through the unit and returns the frame the lock first came.
std::uint64_t octave_feed(OctaveSynth& unit, double frequency, double amplitude, std::uint64_t from,
                          std::uint64_t frames, std::vector<float>* out = nullptr) {
  // 0 also stands for no lock. A unit already locked on entry gives its first frame, so the result
  // tells of a new lock just when the unit starts unlocked.
  std::uint64_t locked_at = 0;
  for (std::uint64_t n = from; n < from + frames; ++n) {
    const float x = octave_sine(frequency, amplitude, n);
    const auto y = octave_synth_process_frame(unit, x, x);
    if (out != nullptr) out->push_back(y[0]);
    if (locked_at == 0 && unit.frequency > 0) locked_at = n;
  }
  return locked_at;
}

TEST(PitchDetector, PlanAt48kHz) {
  const PitchDetector d = pitch_detector_new(48000);
  EXPECT_EQ(d.decimation, 16u);
  EXPECT_EQ(d.rate, 3000.0);
  EXPECT_EQ(d.window, 108u);
  EXPECT_EQ(d.hop, 11u);
  // At 3000 Hz, 138 lags reach down to 3000 / 138 = 21.7 Hz, past the default tracking low of 27
  // Hz, whose period is 111 samples.
  EXPECT_EQ(d.max_lag, 138u);
  EXPECT_DOUBLE_EQ(d.low_pass[0][0].cutoff, 840.0);
  EXPECT_DOUBLE_EQ(d.high_pass[1].cutoff, 12.0);
  // Every rate keeps its lags and windows inside the sums and the history.
  for (const float rate :
       {8000.0f, 8999.0f, 11025.0f, 22050.0f, 44100.0f, 96000.0f, 192000.0f, 384000.0f}) {
    const PitchDetector p = pitch_detector_new(rate);
    EXPECT_LE(p.max_lag, kPitchLagSums) << rate;
    // Strictly less, because a sliding window must still read the pair that leaves it: at 48 kHz
    // that lies 108 + 138 = 246 samples behind the newest, which takes a history of at least 247.
    EXPECT_LT(p.window + p.max_lag, kPitchHistory) << rate;
  }
}

TEST(PitchDetector, LagSumsEqualADirectWindowedAutocorrelation) {
  PitchDetector d = pitch_detector_new(48000);
  std::uint32_t seed = 7;
  for (int n = 0; n < 48000; ++n) {
    seed = seed * 1664525u + 1013904223u;
    // The top 24 bits scale to [-0.5, 0.5). Both channels get this noise with opposite signs, so
    // sums taken on a mono mix would lose part of it and miss the per-channel totals below.
    const double noise = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5);
    std::array<double, 2> pair = {0.4 * std::sin(n * 0.013) + 0.3 * noise,
                                  0.2 * std::sin(n * 0.021) - 0.2 * noise};
    pitch_detector_step(d, pair, 350);
  }
  // 48000 frames at a decimation of 16 give 3000 detector samples. The ring must be full so that
  // each sample the direct sum reads, up to 107 + 138 = 245 back, was really written.
  ASSERT_EQ(d.fill, kPitchHistory);
  // The newest detector sample sits just behind the write index.
  const auto back = [&](std::uint32_t k, int channel) {
    // The added lengths keep the unsigned subtraction from wrapping below zero: with write index 0
    // and k = 0 the result is kPitchHistory - 1. Each place holds a left and right pair, hence 2 *
    // at.
    const std::uint32_t at = (d.write_index + 2 * kPitchHistory - 1 - k) % kPitchHistory;
    return d.store[2 * at + channel];
  };
  for (std::uint32_t lag = 1; lag <= d.max_lag; ++lag) {
    double cross = 0, current = 0, lagged = 0;
    for (std::uint32_t k = 0; k < d.window; ++k) {
      for (int ch = 0; ch < 2; ++ch) {
        cross += back(k, ch) * back(k + lag, ch);
        current += back(k, ch) * back(k, ch);
        lagged += back(k + lag, ch) * back(k + lag, ch);
      }
    }
    // Sums kept by adding and subtracting gather rounding error, so the tolerance follows the
    // energy in the two windows.
    const double scale = 1e-9 * (current + lagged);
    EXPECT_NEAR(pitch_cross_sums(d)[lag], cross, scale) << lag;
    EXPECT_NEAR(pitch_current_energies(d)[lag], current, scale) << lag;
    EXPECT_NEAR(pitch_lagged_energies(d)[lag], lagged, scale) << lag;
  }
}

TEST(OctaveSynth, SteadySineLocksAndTheLowerVoicesSoundOctavesDown) {
  OctaveSynth unit = octave_synth_new(48000, kOctaveDefaults);
  // Count the analyses until the lock: the first one alone never locks.
  int analyses = 0;
  std::uint64_t n = 0;
  for (; n < 48000 && unit.frequency == 0; ++n) {
    const float x = octave_sine(110, 0.5, n);
    const bool before = unit.last_valid;
    octave_synth_process_frame(unit, x, x);
    if (unit.last_valid && !before) analyses = 1;
    if (unit.frequency > 0) ++analyses;
  }
  ASSERT_GT(unit.frequency, 0.0f);
  EXPECT_EQ(analyses, 2);
  EXPECT_NEAR(unit.frequency, 110.0, 1.1);

  struct VoiceCase {
    std::size_t level;
    double expected_hz;
  };
  for (const VoiceCase c : {VoiceCase{1, 55.0}, VoiceCase{2, 27.5}}) {
    OctaveValues values = kOctaveDefaults;
    values[0] = 0;  // dry off, so only the voice remains
    values[1] = values[2] = values[3] = 0;
    values[c.level] = 1;
    values[4] = 0;  // pure sine voices
    values[6] = 0;  // no sub cut, which would lower 27.5 Hz
    OctaveSynth synth = octave_synth_new(48000, values);
    // The first second lets lock, envelope and glide settle. The measured stretch carries on at
    // frame 48000 and holds about 19 periods of 27.5 Hz.
    octave_feed(synth, 110, 0.5, 0, 48000);
    std::vector<float> out;
    octave_feed(synth, 110, 0.5, 48000, 32768, &out);
    EXPECT_NEAR(test_tone::peak_frequency(out, 48000, 20, 70), c.expected_hz, 0.3) << c.expected_hz;
  }
}

TEST(OctaveSynth, PitchOutsideTheTrackingRangeUnlocksAndReleases) {
  struct RangeCase {
    const char* name;
    double low;
    double high;
  };
  // A 110 Hz sine also repeats after two periods, and that 55 Hz reading lies inside 27 to 90. The
  // first case thus demands that the tracker drop the lock rather than fall to the octave below.
  for (const RangeCase c : {RangeCase{"above high", 27, 90}, RangeCase{"below low", 150, 440}}) {
    OctaveSynth unit = octave_synth_new(48000, kOctaveDefaults);
    octave_feed(unit, 110, 0.5, 0, 24000);
    ASSERT_GT(unit.frequency, 0.0f) << c.name;
    OctaveValues values = kOctaveDefaults;
    values[8] = c.low;
    values[9] = c.high;
    octave_synth_update(unit, values);
    octave_feed(unit, 110, 0.5, 24000, 96000);
    EXPECT_EQ(unit.frequency, 0.0f) << c.name;
    // Two seconds are twenty times the 100 ms release. The exact 0 means the envelope must end at
    // zero, not just come close.
    EXPECT_EQ(unit.amplitude, 0.0) << c.name;
  }
}

TEST(OctaveSynth, BelowTheFloorVoicesReleaseAndTheGlidedPitchStays) {
  OctaveSynth unit = octave_synth_new(48000, kOctaveDefaults);
  octave_feed(unit, 110, 0.5, 0, 24000);
  ASSERT_GT(unit.amplitude, 0.0);
  // -80 dBFS, under the -48 dBFS floor, once the level envelope has fallen.
  octave_feed(unit, 110, 1e-4, 24000, 12000);
  ASSERT_EQ(unit.frequency, 0.0f);
  const double glided = unit.glided;
  EXPECT_NEAR(glided, 110.0, 1.5);
  octave_feed(unit, 110, 1e-4, 36000, 96000);
  EXPECT_EQ(unit.frequency, 0.0f);
  EXPECT_EQ(unit.amplitude, 0.0);
  // The pitch must hold exactly while the voices fade. Were it to glide toward 0 with the lost
  // lock, the fading voices would sweep down.
  EXPECT_EQ(unit.glided, glided);
}

TEST(OctaveSynth, GlideZeroJumpsToEachLockedPitch) {
  for (const double glide : {0.0, 14.0}) {
    OctaveValues values = kOctaveDefaults;
    values[14] = glide;
    OctaveSynth unit = octave_synth_new(48000, values);
    octave_feed(unit, 110, 0.5, 0, 24000);
    ASSERT_NEAR(unit.frequency, 110.0, 1.1);
    bool always_on_pitch = true;
    // At frame 24000 both sines cross zero, after 55 cycles of 110 Hz and 82.5 of 165 Hz, so the
    // change of pitch makes no step in the signal.
    for (std::uint64_t n = 24000; n < 48000; ++n) {
      const float x = octave_sine(165, 0.5, n);
      octave_synth_process_frame(unit, x, x);
      if (unit.frequency > 0 && unit.glided != unit.frequency) always_on_pitch = false;
    }
    EXPECT_NEAR(unit.frequency, 165.0, 1.7);
    // The 14 ms run is the control: its pitch must lag for at least one locked frame, which shows
    // that the flag can fail.
    EXPECT_EQ(always_on_pitch, glide == 0) << glide;
  }
}

TEST(OctaveSynth, DryOnlyPassesTheInputBitForBit) {
  OctaveValues values = kOctaveDefaults;
  values[1] = values[2] = values[3] = 0;
  OctaveSynth unit = octave_synth_new(48000, values);
  std::uint32_t seed = 3;
  for (std::uint64_t n = 0; n < 48000; ++n) {
    seed = seed * 1664525u + 1013904223u;
    const float noise = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    const float left = octave_sine(110, 0.5, n) + 0.1f * noise;
    const float right = noise;
    const auto out = octave_synth_process_frame(unit, left, right);
    // Bits are compared because == would take -0 for 0.
    ASSERT_EQ(std::bit_cast<std::uint32_t>(out[0]), std::bit_cast<std::uint32_t>(left)) << n;
    ASSERT_EQ(std::bit_cast<std::uint32_t>(out[1]), std::bit_cast<std::uint32_t>(right)) << n;
  }
  // Non-finite samples count, and pass, as 0.
  const float inf = std::numeric_limits<float>::infinity();
  const auto out = octave_synth_process_frame(unit, std::numeric_limits<float>::quiet_NaN(), -inf);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[1], 0.0f);
}

TEST(OctaveSynth, ResetClearsTheSignalStateAndKeepsTheSettings) {
  OctaveValues values = kOctaveDefaults;
  // Unlike the default 100 ms, so a reset that fell back to the defaults would show in the release
  // coefficient.
  values[13] = 300;
  OctaveSynth unit = octave_synth_new(48000, values);
  const double release = unit.release_coefficient;
  octave_feed(unit, 110, 0.5, 0, 24000);
  ASSERT_FALSE(octave_synth_is_quiescent(unit));
  octave_synth_reset(unit);
  EXPECT_TRUE(octave_synth_is_quiescent(unit));
  EXPECT_EQ(unit.frequency, 0.0f);
  EXPECT_FALSE(unit.last_valid);
  EXPECT_EQ(unit.detector.fill, 0u);
  EXPECT_EQ(unit.release_coefficient, release);
  // A reset unit behaves as a new one.
  OctaveSynth fresh = octave_synth_new(48000, values);
  std::vector<float> a, b;
  octave_feed(unit, 98, 0.3, 0, 12000, &a);
  octave_feed(fresh, 98, 0.3, 0, 12000, &b);
  EXPECT_EQ(a, b);
  // Non-finite settings take the defaults.
  OctaveValues broken = values;
  broken[13] = std::numeric_limits<double>::quiet_NaN();
  octave_synth_update(unit, broken);
  // The default of 100 ms comes back, not the 300 ms the unit held before.
  EXPECT_EQ(unit.values[13], 100.0);
}

}  // namespace
}  // namespace veltrane::fx
