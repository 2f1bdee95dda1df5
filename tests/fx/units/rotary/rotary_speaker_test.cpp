// The rotary speaker's geometry as a listener would check it: delays,
// distance law, microphone symmetry, rotor inertia and the Doppler shift of
// a tone, each against a value computed here from the cabinet's dimensions.
#include "core/fx/units/rotary/rotary_speaker.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <complex>
#include <vector>

#include "core/fx/plans/unit_plans.hpp"

namespace veltrane::fx {
namespace {

constexpr double kRotaryPi = 3.141592653589793;
constexpr double kRate = 48000;

// Positions in the parameter vector that the tests override; the remaining slots keep their
// numbers from rotary_defaults. As the tests show, mode 1 starts the rotors at fast speed and mode
// 2 stops them, while balance -1 selects the drum and +1 the horn.
enum : std::size_t {
  kModeValue = 0,
  kBalanceValue = 1,
  kDopplerValue = 2,
  kMixValue = 3,
  kCrossoverValue = 12,
  kDistanceValue = 13,
  kAngleValue = 14,
  kDirectivityValue = 15,
  kHighCutValue = 16,
};

std::vector<double> rotary_defaults() {
  return {0, 0, 1, 1, 0.88, 6.65, 270, 480, 0.68, 5.95, 1250, 1900, 800, 0.62, 100, 0.82, 14000, 0};
}

RotarySpeaker rotary_unit(const std::vector<double>& values) {
  const auto layout = rotary_speaker_layout(kRate);
  EXPECT_TRUE(layout.has_value());
  // The constructor takes the lengths of its four delay lines from the layout for the same sample
  // rate, so both calls must use kRate.
  std::array<std::uint64_t, 4> frames{};
  for (std::size_t i = 0; i < 4; ++i) frames[i] = layout->lines[i].frames;
  return rotary_speaker_new(static_cast<float>(kRate), frames, values);
}

// Phase (radians) of a tone of `frequency` in x[first, first + count).
std::complex<double> tone_phasor(const std::vector<float>& x, double frequency, int first,
                                 int count) {
  // Correlates the samples with a complex exponential. With the factor 2 / count, a sine of
  // amplitude 0.5 over whole periods gives magnitude 0.5. The exponent uses the absolute index n,
  // so phasors of input and output over the same window can be divided to get gain and phase
  // shift.
  std::complex<double> sum = 0;
  for (int n = first; n < first + count; ++n) {
    sum += static_cast<double>(x[n]) * std::polar(1.0, -2 * kRotaryPi * frequency * n / kRate);
  }
  return sum * (2.0 / count);
}

// The split's low band (two Butterworth sections) and the cabinet's one-pole
// low-pass at `frequency`, from their analog prototypes.
std::complex<double> rotary_filters_response(double frequency, double crossover, double high_cut) {
  // The tangent ratio applies the bilinear transform's frequency warping, which puts s at exactly
  // j at the crossover. One section is then 1 / sqrt(2) in magnitude and the two together are 0.5.
  const std::complex<double> s(
      0, std::tan(kRotaryPi * frequency / kRate) / std::tan(kRotaryPi * crossover / kRate));
  const std::complex<double> section = 1.0 / (1.0 + s * std::sqrt(2.0) + s * s);
  const double r = std::sin(kRotaryPi * high_cut / kRate);
  // 2 sin^2(w / 2) equals 1 - cos w. From it follows the one-pole coefficient whose response is 1
  // / sqrt(2) at the cutoff; for 14000 Hz at 48 kHz, y is 1.2588 and a is about 0.767.
  const double y = 2 * r * r;
  const double a = static_cast<float>(std::sqrt((2 + y) * y) - y);
  const std::complex<double> z = std::polar(1.0, -2 * kRotaryPi * frequency / kRate);
  return section * section * (a / (1.0 - (1 - a) * z));
}

// Feeds the same mono signal to both inputs. The unit keeps its state between calls, and `right`
// is appended to, so a caller that reuses the vector must clear it first.
std::vector<float> rotary_run(RotarySpeaker& unit, const std::vector<float>& in,
                              std::vector<float>* right = nullptr) {
  std::vector<float> out;
  for (std::size_t n = 0; n < in.size(); ++n) {
    const auto frame = rotary_speaker_process(unit, in[n], in[n]);
    out.push_back(frame[0]);
    if (right != nullptr) right->push_back(frame[1]);
  }
  return out;
}

std::vector<float> rotary_tone(double frequency, int frames) {
  std::vector<float> x;
  for (int n = 0; n < frames; ++n) {
    x.push_back(static_cast<float>(0.5 * std::sin(2 * kRotaryPi * frequency * n / kRate)));
  }
  return x;
}

TEST(RotarySpeaker, DopplerZeroDelaysByTheMicrophoneDistance) {
  std::vector<double> values = rotary_defaults();
  // Fast mode keeps the drum turning, so the test shows that the delay stays fixed despite the
  // rotation once Doppler is 0.
  values[kModeValue] = 1;
  values[kDopplerValue] = 0;
  values[kDirectivityValue] = 0;
  values[kBalanceValue] = -1;
  RotarySpeaker unit = rotary_unit(values);
  constexpr double kTone = 150;
  const std::vector<float> in = rotary_tone(kTone, 96000);
  const std::vector<float> out = rotary_run(unit, in);
  // 0.62 m at 343 m/s: 86.76 frames.
  const double delay = 0.62 * kRate / 343;
  EXPECT_NEAR(delay, 86.8, 0.05);
  const std::complex<double> expected = rotary_filters_response(kTone, 800, 14000) *
                                        std::polar(1.0, -2 * kRotaryPi * kTone * delay / kRate);
  // Over whole drum cycles the distance law only scales the tone.
  for (const int first : {24000, 48000, 72000}) {
    // Dividing by the input's phasor over the same window removes the input's own phase, and
    // dividing by `expected` then leaves just the error.
    const std::complex<double> measured =
        tone_phasor(out, kTone, first, 20000) / tone_phasor(in, kTone, first, 20000);
    const double phase_error = std::arg(measured / expected);
    // One frame of delay turns a 150 Hz tone by 0.0196 radians, so the division converts the phase
    // error to frames. The phase repeats every 320 frames, well beyond any error near the
    // tolerance.
    EXPECT_NEAR(phase_error / (2 * kRotaryPi * kTone / kRate), 0.0, 0.05) << first;
  }
}

TEST(RotarySpeaker, DirectivityZeroLeavesOnlyTheDistanceLaw) {
  std::vector<double> values = rotary_defaults();
  values[kModeValue] = 1;
  values[kDopplerValue] = 0;
  values[kDirectivityValue] = 0;
  values[kBalanceValue] = -1;
  values[kHighCutValue] = 20000;
  RotarySpeaker unit = rotary_unit(values);
  constexpr double kTone = 200;  // whole periods of 240 frames
  const std::vector<float> out = rotary_run(unit, rotary_tone(kTone, 96000));
  double low = 1e9, high = 0;
  // Each window holds one tone period, short enough to follow the level as the drum turns. Windows
  // advance by a quarter period, and the first 0.5 s are skipped so the filters and delay lines
  // settle.
  for (int first = 24000; first + 240 <= 96000; first += 60) {
    const double level = std::abs(tone_phasor(out, kTone, first, 240));
    low = std::min(low, level);
    high = std::max(high, level);
  }
  // Gain Dq / P: the mouth swings between D - R and D + R from the mic.
  EXPECT_NEAR(high / low, (0.62 + 0.14) / (0.62 - 0.14), 0.01 * (0.76 / 0.48));
}

TEST(RotarySpeaker, MicAngleZeroGivesEqualChannels) {
  std::vector<double> values = rotary_defaults();
  values[kAngleValue] = 0;
  RotarySpeaker unit = rotary_unit(values);
  std::vector<float> right;
  const std::vector<float> left = rotary_run(unit, rotary_tone(1000, 4800), &right);
  for (std::size_t n = 0; n < left.size(); ++n) {
    // At angle 0 both microphones share one position, so the channels must agree bit for bit;
    // comparing bits also tells -0 from 0.
    ASSERT_EQ(std::bit_cast<std::uint32_t>(left[n]), std::bit_cast<std::uint32_t>(right[n])) << n;
  }
  // With the microphones apart the channels must differ, which shows that the equality above comes
  // from the angle.
  values[kAngleValue] = 180;
  RotarySpeaker apart = rotary_unit(values);
  right.clear();
  const std::vector<float> other = rotary_run(apart, rotary_tone(1000, 4800), &right);
  EXPECT_NE(other, right);
}

TEST(RotarySpeaker, BrakeFromFastLeavesTheHornAtATenthAfterItsDeceleration) {
  std::vector<double> values = rotary_defaults();
  values[kModeValue] = 1;
  RotarySpeaker unit = rotary_unit(values);
  // A new unit starts at its mode's target speed, with no spin-up.
  EXPECT_EQ(unit.horn.speed, 6.65);
  values[kModeValue] = 2;
  rotary_speaker_set_parameters(unit, values);
  // 480 ms at 48 frames per millisecond is the horn's deceleration time, after which a tenth of
  // the speed gap is left: 6.65 falls to 0.665.
  for (int n = 0; n < 480 * 48; ++n) rotary_speaker_process(unit, 0, 0);
  EXPECT_NEAR(unit.horn.speed, 0.665, 1e-6);
  values[kModeValue] = 1;
  rotary_speaker_set_parameters(unit, values);
  for (int n = 0; n < 270 * 48; ++n) rotary_speaker_process(unit, 0, 0);
  // The 270 ms acceleration closes 90 percent of the gap from the current speed, not from rest:
  // 0.665 + 0.9 * 5.985 = 6.0515.
  EXPECT_NEAR(unit.horn.speed, 0.665 + 0.9 * (6.65 - 0.665), 1e-6);
}

// A 3 kHz tone through the horn at fast speed: the received frequency is
// f / (1 + l'/c), l the path from the mouth, so its extremes follow from
// the largest rate of change of sqrt(D^2 + R^2 - 2 D R cos theta).
TEST(RotarySpeaker, HornDopplerShiftFollowsThePathLength) {
  std::vector<double> values = rotary_defaults();
  values[kModeValue] = 1;
  values[kBalanceValue] = 1;
  values[kDirectivityValue] = 0;
  // A low crossover puts the 3 kHz tone well inside the horn's band, and the raised high cut
  // reduces the low-pass filter's effect on it.
  values[kCrossoverValue] = 250;
  values[kHighCutValue] = 20000;
  RotarySpeaker unit = rotary_unit(values);
  constexpr double kTone = 3000;
  const std::vector<float> out = rotary_run(unit, rotary_tone(kTone, 48000));
  // Upward zero crossings, interpolated; frequency over four periods.
  std::vector<double> crossings;
  for (std::size_t n = 4800; n + 1 < out.size(); ++n) {
    if (out[n] < 0 && out[n + 1] >= 0) {
      // Linear interpolation places the crossing between samples: from -0.1 to 0.3 it lies 0.25 of
      // a frame after n. Whole-frame positions would be too coarse, since a period is just 16
      // frames.
      crossings.push_back(static_cast<double>(n) + out[n] / (out[n] - out[n + 1]));
    }
  }
  double lowest = 1e9, highest = 0;
  for (std::size_t i = 0; i + 4 < crossings.size(); ++i) {
    // Four unshifted periods span 64 frames, and 4 * 48000 / 64 = 3000 Hz. Averaging over four
    // steadies the estimate while the span stays tiny beside a horn turn of about 7218 frames.
    const double f = 4 * kRate / (crossings[i + 4] - crossings[i]);
    lowest = std::min(lowest, f);
    highest = std::max(highest, f);
  }
  const double distance = 0.62, radius = 0.17, omega = 2 * kRotaryPi * 6.65;
  double fastest = 0;
  for (int i = 0; i < 100000; ++i) {
    const double theta = 2 * kRotaryPi * i / 100000;
    const double length =
        std::sqrt(distance * distance + radius * radius - 2 * distance * radius * std::cos(theta));
    // This is the derivative of the path length with respect to time. Its maximum is close to
    // radius * omega, about 7.1 m/s.
    fastest = std::max(fastest, distance * radius * omega * std::sin(theta) / length);
  }
  // An approaching mouth shortens the path and raises the pitch by about 63.4 Hz; a receding one
  // lowers it by about 60.9 Hz. The two differ, so they are checked separately.
  const double up = kTone / (1 - fastest / 343) - kTone;
  const double down = kTone - kTone / (1 + fastest / 343);
  EXPECT_NEAR(highest - kTone, up, 0.02 * up);
  EXPECT_NEAR(kTone - lowest, down, 0.02 * down);
}

TEST(RotarySpeaker, MixZeroBalanceAndReset) {
  std::vector<double> values = rotary_defaults();
  values[kMixValue] = 0;
  RotarySpeaker dry = rotary_unit(values);
  for (int n = 0; n < 1000; ++n) {
    const float x = static_cast<float>(std::sin(n * 0.1));
    const auto out = rotary_speaker_process(dry, x, -x);
    ASSERT_EQ(out[0], x);
    ASSERT_EQ(out[1], -x);
  }
  // The output was purely dry, yet the lines were still being filled, so the unit is not silent
  // until it is reset.
  EXPECT_FALSE(rotary_speaker_is_silent(dry));
  rotary_speaker_reset(dry);
  EXPECT_TRUE(rotary_speaker_is_silent(dry));
  // Balance +1 keeps the drum's low band out: a 60 Hz tone nearly vanishes.
  values = rotary_defaults();
  values[kBalanceValue] = 1;
  values[kCrossoverValue] = 2400;
  RotarySpeaker horn = rotary_unit(values);
  const std::vector<float> out = rotary_run(horn, rotary_tone(60, 24000));
  // The window holds 15 whole periods of 60 Hz and skips the first 0.25 s. The input amplitude is
  // 0.5, so the limit is 60 dB below it.
  EXPECT_LT(std::abs(tone_phasor(out, 60, 12000, 12000)), 0.5 * 0.001);
}

TEST(RotarySpeaker, AStoppedRotorIsAFixedDelay) {
  std::vector<double> values = rotary_defaults();
  values[kModeValue] = 2;
  RotarySpeaker unit = rotary_unit(values);
  EXPECT_EQ(unit.horn.speed, 0.0);
  for (int n = 0; n < 2000; ++n) rotary_speaker_process(unit, 0, 0);
  // The last argument converts metres to frames, about 139.94 per metre.
  const RetardedPath path = rotor_retarded_path(unit.horn, unit.mics[0], 0.62, kRate / 343);
  // The horn points along +x at rest; the left mic sits 50 degrees off.
  const double g = std::cos(50 * kRotaryPi / 180);
  // The law of cosines gives the distance from the mouth to the microphone: 0.527 m, or 73.76
  // frames.
  const double length = std::sqrt(0.62 * 0.62 + 0.17 * 0.17 - 2 * 0.62 * 0.17 * g);
  EXPECT_NEAR(path.frames, length * kRate / 343, 1e-4);
  // The quotient is the cosine of the angle between the horn's axis and the line from mouth to
  // microphone, and `a` maps it from [-1, 1] to [0, 1]. The gain therefore runs from 0.24 facing
  // away to 1 facing the microphone; here `a` is 0.7168 and the gain 0.6305.
  const double a = ((0.62 * g - 0.17) / length + 1) * 0.5;
  EXPECT_NEAR(path.gain, (1 - 0.24) * a * a + 0.24, 1e-6);
}

}  // namespace
}  // namespace veltrane::fx
