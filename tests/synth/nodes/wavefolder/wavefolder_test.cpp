/*
 * Checks the wavefolder's transfer curve, interval average, settings limits and stateful step
 * against a triangle and a quadrature written separately here. The step scales its input by drive
 * over threshold, averages the transfer from the previous position to the current one and
 * multiplies by threshold, so a state must be stepped in sample order. Its four outputs are the
 * final mix, the folded signal, the dry average and the sign of the curve's slope at the current
 * position.
 */
#include "core/synth/nodes/wavefolder/wavefolder.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace veltrane::synth {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Controls: drive, bias, threshold, mix, gain, offset, reset on note.
using Controls = std::array<float, 7>;
// Inputs: input, drive_cv, bias_cv, threshold_cv, mix_cv, reset.
using Inputs = std::array<float, 6>;
using Outputs = std::array<float, 4>;

Outputs step(WavefolderState& state, const Inputs& inputs, const Controls& controls) {
  Outputs outputs{};
  wavefolder_step(state, inputs, controls, outputs);
  return outputs;
}

// The triangle written independently: distance to the nearest odd integer
// folded back, in long double.
long double triangle(long double u) {
  // The shift by 1 puts each trough at a multiple of 4, and floor keeps the remainder non-negative
  // for negative u. For u = -3.5, w is -2.5 and m is 1.5, which gives 0.5.
  const long double w = u + 1.0L;
  const long double m = w - 4.0L * std::floor(w / 4.0L);  // [0, 4)
  return m < 2.0L ? m - 1.0L : 3.0L - m;
}

// The average of the triangle over [a, b] by composite Gauss-Legendre
// quadrature, split at every cusp so each piece is linear.
long double quadrature_average(long double a, long double b) {
  const long double lo = std::min(a, b);
  const long double hi = std::max(a, b);
  long double total = 0.0L;
  long double left = lo;
  while (left < hi) {
    // From 0.6 this gives 1, and from 1 it gives 3, so a cusp starts the next piece rather than
    // ending an empty one.
    long double right = std::floor((left + 1.0L) / 2.0L) * 2.0L + 1.0L;  // next odd integer
    if (right <= left) right += 2.0L;
    right = std::min(right, hi);
    const long double mid = 0.5L * (left + right);
    const long double half = 0.5L * (right - left);
    // Two-point Gauss nodes are exact on linear pieces, with half as the weight of each.
    const long double node = half / std::sqrt(3.0L);
    total += half * (triangle(mid - node) + triangle(mid + node));
    left = right;
  }
  // Needs a != b, since equal ends would divide 0 by 0. The zero-width average is therefore
  // checked against a plain number.
  return total / (hi - lo);
}

TEST(WavefolderTest, TransferIsThePeriodFourTriangle) {
  for (double u = -9.0; u <= 9.0; u += 0.0625) {
    EXPECT_DOUBLE_EQ(wavefolder_transfer(u), static_cast<double>(triangle(u))) << u;
  }
  EXPECT_EQ(wavefolder_transfer(std::numeric_limits<double>::quiet_NaN()), 0.0);
  EXPECT_EQ(wavefolder_transfer(std::numeric_limits<double>::infinity()), 0.0);
}

TEST(WavefolderTest, AverageMatchesQuadrature) {
  struct Case {
    double a, b;
    const char* what;
  };
  const Case cases[] = {
      {0.1, 0.7, "one segment, rising"},
      {1.2, 2.9, "one segment, falling"},
      {-3.5, -3.1, "one segment, negative period"},
      {0.6, 1.4, "across the cusp at 1"},
      {1.4, 0.6, "across the cusp at 1, reversed"},
      {-1.3, -0.2, "across the cusp at -1"},
      {2.5, 3.8, "across the cusp at 3"},
      {3.5, 5.2, "across the cusp at 5"},
      {-3.9, -2.1, "across the cusp at -3"},
      {0.9, 2.9, "width exactly 2"},
      {-0.3, 4.6, "jump above 2"},
      {-17.25, 33.5, "jump over many periods"},
      {7.0, 7.0 + 1e-9, "tiny interval at a cusp"},
  };
  for (const Case& c : cases) {
    // In the case of width 1e-9, dividing a difference with a rounding error of about 1e-16 by the
    // width would give errors near 1e-7, far above this tolerance.
    EXPECT_NEAR(wavefolder_average(c.a, c.b), static_cast<double>(quadrature_average(c.a, c.b)),
                1e-12)
        << c.what;
  }
  EXPECT_EQ(wavefolder_average(0.25, 0.25), 0.25);
}

// NaN takes a default, while a finite value outside its range goes to the nearer bound: drive 40
// becomes 32, and threshold 0 becomes 0.01, which keeps the division by it finite.
TEST(WavefolderTest, SanitizesEachSetting) {
  struct Case {
    WavefolderSettings in, out;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {{nan, nan, nan, nan, nan, nan}, {2, 0, 1, 1, 1, 0}},
      {{40, -9, 0, -1, 5, -5}, {32, -8, 0.01, 0, 4, -4}},
      {{-1, 9, 5, 1.5, -5, 5}, {0, 8, 4, 1, -4, 4}},
      {{3, 0.5, 0.5, 0.25, 2, 1}, {3, 0.5, 0.5, 0.25, 2, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(sanitize_wavefolder_settings(c.in), c.out);
}

TEST(WavefolderTest, ZeroDriveAndBiasPassesTheAlignedDryOnly) {
  const Controls controls{0, 0, 1, 0.25f, 2, 0.5f, 1};
  WavefolderState state = wavefolder_new(controls);
  const float xs[] = {1.0f, -3.0f, 0.5f};
  float previous = 0.0f;
  for (float x : xs) {
    const Outputs out = step(state, {x, 0, 0, 0, 0, 0}, controls);
    const double dry = 0.5 * (previous + x);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_EQ(out[2], static_cast<float>(dry));
    // For the first input dry is 0.5, so the output is 0.5 + 2 * 0.75 * 0.5 = 1.25, where 0.75 is
    // one minus the mix control.
    EXPECT_EQ(out[0], static_cast<float>(0.5 + 2.0 * 0.75 * dry));
    EXPECT_EQ(out[3], 1.0f);
    previous = x;
  }
}

TEST(WavefolderTest, FoldsTheIntervalScaledByThreshold) {
  // Drive 3, threshold 0.5: x = 0.1 then 0.3 gives u from 0.6 to 1.8.
  const Controls controls{3, 0, 0.5f, 1, 1, 0, 1};
  WavefolderState state = wavefolder_new(controls);
  Outputs out = step(state, {0.1f, 0, 0, 0, 0, 0}, controls);
  // The float constants are widened as they are, because the kernel sees 0.1f, not 0.1. The mean
  // over 0..0.6 is 0.3, so about 0.15 comes out.
  const double u1 = 3.0 * static_cast<double>(0.1f) / static_cast<double>(0.5f);
  EXPECT_FLOAT_EQ(out[1], static_cast<float>(quadrature_average(0.0L, u1) * 0.5L));
  out = step(state, {0.3f, 0, 0, 0, 0, 0}, controls);
  const double u2 = 3.0 * static_cast<double>(0.3f) / static_cast<double>(0.5f);
  // From 0.6 to 1.8 the fold averages 0.8 / 1.2 = 0.667, which the threshold scales to about
  // 0.333.
  EXPECT_FLOAT_EQ(out[1], static_cast<float>(quadrature_average(u1, u2) * 0.5L));
  EXPECT_EQ(out[0], out[1]);
  EXPECT_EQ(out[3], -1.0f);  // u = 1.8 lies on a falling segment
  // CV inputs add to their controls: drive -3 through the CV silences it.
  out = step(state, {0.3f, -3, 0, 0, 0, 0}, controls);
  // The position drops to 0, but this step still averages the way down from 1.8, so silence begins
  // with the next one.
  EXPECT_FLOAT_EQ(out[1], static_cast<float>(quadrature_average(u2, 0.0L) * 0.5L));
}

TEST(WavefolderTest, ResetEdgeClearsTheIntervalOnce) {
  const Controls controls{1, 0, 1, 1, 1, 0, 0};
  WavefolderState state = wavefolder_new(controls);
  step(state, {0.8f, 0, 0, 0, 0, 0}, controls);
  // The rising edge starts the interval at 0: the average over [0, 0.4].
  Outputs out = step(state, {0.4f, 0, 0, 0, 0, 1}, controls);
  // Without the clear both would be 0.6, the mean of 0.8 and 0.4.
  EXPECT_FLOAT_EQ(out[1], 0.2f);
  EXPECT_FLOAT_EQ(out[2], 0.2f);
  // Held high: no new clear.
  out = step(state, {0.4f, 0, 0, 0, 0, 1}, controls);
  EXPECT_FLOAT_EQ(out[1], 0.4f);
  EXPECT_FLOAT_EQ(out[2], 0.4f);
}

TEST(WavefolderTest, NonFiniteInputReadsAsZeroAndOutputStaysFinite) {
  const Controls controls{32, 8, 0.01f, 1, 4, 4, 1};
  WavefolderState state = wavefolder_new(controls);
  // One state takes all five inputs, so each is also the interval start of the next. 3e38 * 32 /
  // 0.01 would overflow binary32 but not binary64.
  for (float x : {kNaN, kInf, -kInf, 3e38f, -3e38f}) {
    const Outputs out = step(state, {x, kNaN, kNaN, kNaN, kNaN, 0}, controls);
    for (float v : out) EXPECT_TRUE(std::isfinite(v)) << x;
  }
}

}  // namespace
}  // namespace veltrane::synth
